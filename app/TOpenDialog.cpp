/*
 * Asks for one existing file and remembers the choice. Execute() converts the filter, then passes
 * it with the last file name to m_chooser if one is set, otherwise to showFileDialog(). An empty
 * optional means nothing was chosen, and the remembered name then stays.
 */
#include "TOpenDialog.h"

#include <QFileDialog>
#include <QFileInfo>

QStringList TOpenDialog::qtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    // Parts are taken in pairs, so a last description without a mask is dropped:
    // "Text|*.txt;*.log|All" gives only "Text (*.txt *.log)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString masks = parts[i + 1];
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        result << QStringLiteral("%1 (%2)").arg(parts[i], masks);
    }
    return result;
}

std::optional<QString> TOpenDialog::showFileDialog(QWidget* parent, const QStringList& nameFilters,
                                                   const QString& fileName)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

bool TOpenDialog::Execute(QWidget* parent)
{
    const QStringList nameFilters = qtNameFilters(m_filter);
    const std::optional<QString> chosen = m_chooser ? m_chooser(parent, nameFilters, m_fileName)
                                                    : showFileDialog(parent, nameFilters, m_fileName);
    if (!chosen)
        return false;
    m_fileName = *chosen;
    return true;
}
