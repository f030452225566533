// The texts of reading the module's settings into the settings page, of backups,
// restores and the service record in the window: keys of the language file's section
// [Service] with their built-in defaults. %1, %2, %3 stand for what is filled in.
#pragma once

#include "ExtrasTexts.h"

namespace ServiceTexts {

// A QString cannot be constexpr like the entries below, so this is an inline constant shared by
// all sources that include the header.
inline const QString kSection = QStringLiteral("Service");

// Reading the module's settings into the page.
inline constexpr ExtrasText NotInList{u"NotInList", u"%1（不在列表中，未改）"};
// %1 keeps the value readable although no province or city gets selected for it.
inline constexpr ExtrasText GravityNotInTable{u"GravityNotInTable", u"%1（表中没有此值，不选省市）"};
// Stands alone without a placeholder, as there is no value to show.
inline constexpr ExtrasText GravityNotSet{u"GravityNotSet", u"未设定"};

// Backup and restore files.
inline constexpr ExtrasText BackupDialog{u"BackupDialog", u"备份模块设置到文件"};
inline constexpr ExtrasText RestoreFileDialog{u"RestoreFileDialog", u"从备份文件恢复模块设置"};
// Written as a Qt name filter: the pattern in parentheses is what selects the files, so a
// translation has to keep (*.json).
inline constexpr ExtrasText BackupFilter{u"BackupFilter", u"备份文件 (*.json)"};
// Tells of a file that came into being while the module was being read; it was left as it was.
inline constexpr ExtrasText FileAppeared{u"FileAppeared", u"读取模块时出现了同名文件，未覆盖"};

// A backup of another module.
inline constexpr ExtrasText ModuleSn{u"ModuleSn", u"模块序列号"};
inline constexpr ExtrasText AdSn{u"AdSn", u"AD序列号"};
// %1 is the caption of the serial number, %2 the backup's value and %3 the module's: with A1 and
// B2 it reads "模块序列号：备份中 A1，模块上 B2".
inline constexpr ExtrasText SerialDiffers{u"SerialDiffers", u"%1：备份中 %2，模块上 %3"};
// Here %2 is the module's value, whereas in SerialDiffers %2 is the backup's; the two texts cannot
// be filled by the same arguments.
inline constexpr ExtrasText SerialMissing{u"SerialMissing", u"%1：备份中没有，模块上 %2"};
inline constexpr ExtrasText OtherModule{u"OtherModule", u"另一模块的备份"};
// %1 stands on lines of its own between the two sentences, so it can take one difference or
// several joined by line breaks.
inline constexpr ExtrasText OtherModuleQuestion{
    u"OtherModuleQuestion", u"这是另一模块的备份，序列号不同：\n%1\n仍要恢复到这个模块吗？"};
inline constexpr ExtrasText RestoreAnyway{u"RestoreAnyway", u"仍要恢复"};
inline constexpr ExtrasText Confirmed{u"Confirmed", u"已确认"};

// The restore's list of changes.
inline constexpr ExtrasText RestoreTitle{u"RestoreTitle", u"恢复模块设置"};
inline constexpr ExtrasText RestoreQuestion{u"RestoreQuestion", u"将以下更改发送到模块："};
// The three column texts head the restore list in this order: setting, module, backup. The arrow
// before the new value is added by the dialog, not by these texts.
inline constexpr ExtrasText ColumnSetting{u"ColumnSetting", u"设置"};
inline constexpr ExtrasText ColumnModule{u"ColumnModule", u"模块上"};
inline constexpr ExtrasText ColumnBackup{u"ColumnBackup", u"恢复为"};
// %1 holds the module's calibration points and %2 the backup's. The text also gives the reason
// they stay: they have to be learned on the scale.
inline constexpr ExtrasText CalPointsKept{u"CalPointsKept",
                                          u"零重、半重、满重不恢复（须在秤上学习）：模块 %1；备份 %2"};
inline constexpr ExtrasText CalPointsNone{u"CalPointsNone", u"无"};
// The dialog gives its buttons their roles separately, so rewording Send or Cancel does not change
// what they do.
inline constexpr ExtrasText Send{u"Send", u"发送"};
inline constexpr ExtrasText Cancel{u"Cancel", u"取消"};

// The restore's log.
inline constexpr ExtrasText Unchanged{u"Unchanged", u"模块与备份一致，无需更改"};
// Marks a restore that the user declined, as opposed to Unchanged, where there was nothing to
// send.
inline constexpr ExtrasText NotSent{u"NotSent", u"已取消，未发送"};

// The module's unprotected state.
inline constexpr ExtrasText ModuleUnprotected{u"ModuleUnprotected", u"模块处于无保护状态"};
inline constexpr ExtrasText ModuleProtected{u"ModuleProtected", u"模块已离开无保护状态"};
// The question asks about leaving the unprotected state first, so agreeing means more than
// closing; CloseAnyway words the choice that closes with the module still unprotected.
inline constexpr ExtrasText StillUnprotected{
    u"StillUnprotected", u"模块仍处于无保护状态：它的计量设置谁都可以更改。\n关闭之前先离开无保护状态吗？"};
inline constexpr ExtrasText CloseAnyway{u"CloseAnyway", u"仍然关闭"};

// The service record.
inline constexpr ExtrasText RecordCannotWrite{u"RecordCannotWrite", u"维修记录无法写入：%1：%2"};
inline constexpr ExtrasText RecordFolderMenu{u"RecordFolderMenu", u"打开维修记录文件夹"};
inline constexpr ExtrasText RecordFolder{u"RecordFolder", u"维修记录文件夹：%1"};

// Holds each text declared above once. Nothing ties the declarations to this list, so a new text
// has to be added here by hand, or code that walks the list will miss it. kSection is not part of
// it, being the name of the section and not a key. The order differs slightly from the
// declarations: the texts of the service record stand on both sides of those about the unprotected
// state.
inline constexpr ExtrasText kAll[] = {NotInList,
                                      GravityNotInTable,
                                      GravityNotSet,
                                      BackupDialog,
                                      RestoreFileDialog,
                                      BackupFilter,
                                      FileAppeared,
                                      ModuleSn,
                                      AdSn,
                                      SerialDiffers,
                                      SerialMissing,
                                      OtherModule,
                                      OtherModuleQuestion,
                                      RestoreAnyway,
                                      Confirmed,
                                      RestoreTitle,
                                      RestoreQuestion,
                                      ColumnSetting,
                                      ColumnModule,
                                      ColumnBackup,
                                      CalPointsKept,
                                      CalPointsNone,
                                      Send,
                                      Cancel,
                                      Unchanged,
                                      NotSent,
                                      RecordCannotWrite,
                                      RecordFolderMenu,
                                      ModuleUnprotected,
                                      ModuleProtected,
                                      StillUnprotected,
                                      CloseAnyway,
                                      RecordFolder};

} // namespace ServiceTexts
