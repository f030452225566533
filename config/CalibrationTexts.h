// The texts of the window's guided calibration: keys of the language file's section
// [Calibration] with their built-in defaults. %1, %2, %3, %4 stand for what is filled in.
#pragma once

#include "ExtrasTexts.h"

namespace CalibrationTexts {

// Being inline, this is one object for the whole program, however many files include the header.
// The name ties the keys below to their group in the language file, so changing it here alone
// would leave translations under the old section unused.
inline const QString kSection = QStringLiteral("Calibration");

// The first member is the key and the second the default text. Constant and key are spelled alike
// throughout, so a text can be found from either side. Changing a key cuts it off from the
// translations already stored under it.
inline constexpr ExtrasText Title{u"Title", u"称重校准向导"};
// The adjacent literals join into one string with nothing between them, so a further sentence has
// to bring its own punctuation.
inline constexpr ExtrasText Intro{
    u"Intro", u"按步骤校准：清空秤台学习零点，放上砝码学习各点，再用另一已知质量的砝码检查。"
              u"每一点只在读数稳定、且与要求的载荷相符时才发送。"};

// The plan.
inline constexpr ExtrasText FirstPoint{u"FirstPoint", u"第一点（× 满量程单位）："};
inline constexpr ExtrasText SecondPoint{u"SecondPoint", u"第二点（× 满量程单位）："};
inline constexpr ExtrasText CheckLoad{u"CheckLoad", u"检查砝码（kg）："};
// An empty field is a valid entry and stands for the default, which is why MaxErrorWrong offers
// leaving it empty beside a mass above 0.
inline constexpr ExtrasText MaxError{u"MaxError", u"最大允许误差（kg，空为默认）："};
inline constexpr ExtrasText StepTimeout{u"StepTimeout", u"每步等待稳定（秒）："};
// With this choice the point is learned from the load said to be on the scale, without comparing
// it with the reading.
inline constexpr ExtrasText Forced{u"Forced", u"按放置的载荷学习（不与读数比较）"};
// The check load has no default, so unlike the maximum error it cannot be left empty.
inline constexpr ExtrasText CheckLoadMissing{u"CheckLoadMissing", u"请输入检查砝码的质量（kg，大于 0）"};
inline constexpr ExtrasText MaxErrorWrong{u"MaxErrorWrong", u"最大允许误差须为大于 0 的质量（kg），或留空"};

// The steps and their states: "第 1 点（5）", the check with its mass.
inline constexpr ExtrasText PointZero{u"PointZero", u"零点"};
// %1 is the point's number and %2 its load. Zero has a text of its own because it takes neither.
inline constexpr ExtrasText PointN{u"PointN", u"第 %1 点（%2）"};
inline constexpr ExtrasText CheckName{u"CheckName", u"检查（%1）"};
inline constexpr ExtrasText StateToDo{u"StateToDo", u"待做"};
inline constexpr ExtrasText StateNow{u"StateNow", u"进行中"};
inline constexpr ExtrasText StateLearned{u"StateLearned", u"已学习"};
inline constexpr ExtrasText StateFailed{u"StateFailed", u"未通过"};
inline constexpr ExtrasText StatePassed{u"StatePassed", u"通过"};

// What the person is asked, and what happens.
inline constexpr ExtrasText PromptZero{u"PromptZero", u"请移走秤台上的全部载荷，然后按“下一步”。"};
// The button is quoted by its label, so this text, the two prompts beside it and Next have to
// change together in a translation.
inline constexpr ExtrasText PromptPoint{u"PromptPoint", u"请放上 %1，然后按“下一步”。"};
// The wording asks for the check load alone: a load left over from the last point would add to the
// reading and spoil the comparison.
inline constexpr ExtrasText PromptCheck{u"PromptCheck", u"请只放上检查砝码 %1，然后按“下一步”。"};
inline constexpr ExtrasText Waiting{u"Waiting", u"等待稳定读数…"};
inline constexpr ExtrasText Learned{u"Learned", u"%1：已学习"};
// %1 takes the reason and is followed by a full stop, so the reasons below end without one. The
// quoted buttons are the labels of Redo and Cancel.
inline constexpr ExtrasText RedoOffer{u"RedoOffer", u"%1。纠正后按“重做此步”，或按“取消”结束校准。"};
inline constexpr ExtrasText Stopping{u"Stopping", u"正在停止…"};

// The live reading.
inline constexpr ExtrasText Reading{u"Reading", u"读数："};
inline constexpr ExtrasText Stable{u"Stable", u"稳定"};
inline constexpr ExtrasText Unstable{u"Unstable", u"不稳定"};
// One text covers both causes, overload and a missing power-on zero, as NoValidWeight does for a
// failed step.
inline constexpr ExtrasText Invalid{u"Invalid", u"超载或无开机零点"};
inline constexpr ExtrasText NoReading{u"NoReading", u"未收到重量数据"};

// Why a step did not count.
inline constexpr ExtrasText BeyondZeroRange{u"BeyondZeroRange",
                                            u"秤读数 %1，超出零点范围（满量程的 2%，%2）"};
// Filled with a reading of 4.90 kg, a load of 5 kg and a tolerance of 0.05 kg, it shows why the
// step failed: the difference of 0.10 kg is beyond the tolerance.
inline constexpr ExtrasText NotTheLoadAsked{u"NotTheLoadAsked", u"秤读数 %1，要求 %2（允差 %3）"};
// Here the load has hardly changed: %2 is the least change that counts as a new load having been
// put on.
inline constexpr ExtrasText NotArrived{u"NotArrived", u"秤读数 %1：载荷的变化还不到 %2"};
inline constexpr ExtrasText NotStable{u"NotStable", u"%1 秒内没有稳定读数"};
inline constexpr ExtrasText NoValidWeight{u"NoValidWeight", u"模块报告超载或没有开机零点（状态 F）"};
inline constexpr ExtrasText CheckOverload{u"CheckOverload",
                                          u"检查砝码 %1 下模块报告超载或没有开机零点（状态 F）"};
// The number of a placeholder, not its place, picks the value, so a translation may reorder them:
// check mass, reading, error, greatest error allowed.
inline constexpr ExtrasText CheckResult{u"CheckResult", u"检查砝码 %1 读数 %2，误差 %3，最多允许 %4"};
// %3 is the least distance between the check load and the last point. A check close to that point
// would say little about the rest of the range.
inline constexpr ExtrasText CheckTooNear{u"CheckTooNear", u"检查砝码 %1 与最后一点 %2 太接近：须相差至少 %3"};
inline constexpr ExtrasText CheckNotAbove0{u"CheckNotAbove0", u"检查砝码的质量须大于 0"};
inline constexpr ExtrasText ModuleFailed{u"ModuleFailed", u"%1: Fail! %2"};
inline constexpr ExtrasText NoModuleReading{u"NoModuleReading", u"模块没有发送读数"};
inline constexpr ExtrasText UnknownFullScale{u"UnknownFullScale", u"模块报告未知的满量程单位 %1"};
inline constexpr ExtrasText ReadStatus{u"ReadStatus", u"读取状态"};
inline constexpr ExtrasText ReadCalPoints{u"ReadCalPoints", u"读取校准点"};
// This speaks for the current step's point alone. Points learned in earlier steps stay in the
// module, which Kept tells.
inline constexpr ExtrasText Stopped{u"Stopped", u"已取消：此步的点未发送"};

// The outcome.
inline constexpr ExtrasText Done{u"Done", u"校准完成，检查通过"};
// Learning cannot be undone, as no command writes the former points back. A run that ends early
// after learning something therefore leaves the module changed, and %1 names those points.
inline constexpr ExtrasText Kept{u"Kept",
                                 u"模块保留本次已学习的点（%1）：模块没有写回原校准点的命令，须重新校准"};
inline constexpr ExtrasText NothingLearned{u"NothingLearned", u"没有学习任何点，模块的校准点未变"};
// %1 and %2 are each a whole group in the order given in the brackets. PointsNone is worded to
// stand in for a group that was not read.
inline constexpr ExtrasText Points{u"Points", u"校准点（零点、第一点、第二点）：之前 %1；之后 %2"};
inline constexpr ExtrasText PointsNone{u"PointsNone", u"未读取"};

// Buttons.
inline constexpr ExtrasText Start{u"Start", u"开始"};
inline constexpr ExtrasText Next{u"Next", u"下一步"};
inline constexpr ExtrasText Redo{u"Redo", u"重做此步"};
// Starts the whole calibration again, where Redo repeats one step.
inline constexpr ExtrasText Again{u"Again", u"重新校准"};
inline constexpr ExtrasText Cancel{u"Cancel", u"取消"};
inline constexpr ExtrasText Close{u"Close", u"关闭"};

// Lists the constants in the order they are declared above. The compiler does not notice one left
// out, so a new text has to be added here by hand, or code that walks this list will miss it.
inline constexpr ExtrasText kAll[] = {Title,
                                      Intro,
                                      FirstPoint,
                                      SecondPoint,
                                      CheckLoad,
                                      MaxError,
                                      StepTimeout,
                                      Forced,
                                      CheckLoadMissing,
                                      MaxErrorWrong,
                                      PointZero,
                                      PointN,
                                      CheckName,
                                      StateToDo,
                                      StateNow,
                                      StateLearned,
                                      StateFailed,
                                      StatePassed,
                                      PromptZero,
                                      PromptPoint,
                                      PromptCheck,
                                      Waiting,
                                      Learned,
                                      RedoOffer,
                                      Stopping,
                                      Reading,
                                      Stable,
                                      Unstable,
                                      Invalid,
                                      NoReading,
                                      BeyondZeroRange,
                                      NotTheLoadAsked,
                                      NotArrived,
                                      NotStable,
                                      NoValidWeight,
                                      CheckOverload,
                                      CheckResult,
                                      CheckTooNear,
                                      CheckNotAbove0,
                                      ModuleFailed,
                                      NoModuleReading,
                                      UnknownFullScale,
                                      ReadStatus,
                                      ReadCalPoints,
                                      Stopped,
                                      Done,
                                      Kept,
                                      NothingLearned,
                                      Points,
                                      PointsNone,
                                      Start,
                                      Next,
                                      Redo,
                                      Again,
                                      Cancel,
                                      Close};

} // namespace CalibrationTexts
