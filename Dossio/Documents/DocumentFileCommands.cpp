/*
 * Connects the document list's commands to files outside it. The two dialog commands hand over a
 * callback and return; the callback passes a choice on only if there is one and the context object
 * still exists. The sample invoices are copied out of the application's resources directly, and
 * the caller gets either every copy's path or a failure text.
 */
#include "Documents/DocumentFileCommands.h"

#include "Common/ImageFileFormat.h"
#include "Common/PrivateTemporaryFolder.h"
#include "Documents/Naming/FilenameTemplatePart.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

DocumentFileCommands::DocumentFileCommands(std::shared_ptr<FileDialogs> dialogs)
    : m_dialogs(std::move(dialogs))
{}

const QStringList &DocumentFileCommands::openPanelNameFilters()
{
    // Exactly what the reader reads (other image files are still accepted when dropped), and a
    // way to pick any file.
    static const QStringList filters = [] {
        // The patterns share one filter entry, separated by spaces: with png as the sole readable
        // extension it would be "PDFs and Images (*.pdf *.png)".
        QStringList patterns{QStringLiteral("*.pdf")};
        for (const QString &extension : ImageFileFormat::readableExtensions())
            patterns.append(QStringLiteral("*.") + extension);
        return QStringList{QStringLiteral("PDFs and Images (%1)").arg(patterns.join(QLatin1Char(' '))),
                           QStringLiteral("All files (*)")};
    }();
    return filters;
}

void DocumentFileCommands::chooseFilesToOpen(QObject *context,
                                             std::function<void(const QStringList &)> add) const
{
    if (!m_dialogs)
        return;
    // The QPointer turns null when the context is destroyed, so a late answer from the dialog
    // can't call into an object that is gone. A null context therefore means the callback is never
    // called.
    m_dialogs->chooseFilesToOpen(openPanelNameFilters(), [guard = QPointer<QObject>(context),
                                                          add = std::move(add)](const QStringList &paths) {
        if (guard && !paths.isEmpty())
            add(paths);
    });
}

void DocumentFileCommands::chooseCSVLocation(QObject *context,
                                             std::function<void(const QString &)> write) const
{
    if (!m_dialogs)
        return;
    m_dialogs->chooseSaveLocation(
        QStringLiteral("Export CSV"), QStringLiteral("Dossio Export.csv"),
        {QStringLiteral("Comma-separated values (*.csv)")}, QStringLiteral("csv"),
        [guard = QPointer<QObject>(context), write = std::move(write)](const std::optional<QString> &path) {
            // An absent path means that no location was chosen, so nothing is written.
            if (guard && path)
                write(*path);
        });
}

DocumentFileCommands::SampleInvoiceCopies
DocumentFileCommands::copySampleInvoices(const QStringList &resourceNames)
{
    // Each call gets its own folder because the copies keep their resource names and QFile::copy
    // refuses to overwrite: a second call into the same folder would fail.
    const auto folder =
        privateTemporarySubfolder(QStringLiteral("Dossio Sample Invoices/") + uuidText(QUuid::createUuid()));
    if (!folder.ok())
        return {{}, folder.errorDescription()};
    QStringList copies;
    for (const QString &name : resourceNames) {
        // The SampleInvoices folder is tried first, then the resource root.
        QString source = QStringLiteral(":/SampleInvoices/%1.pdf").arg(name);
        if (!QFileInfo::exists(source))
            source = QStringLiteral(":/%1.pdf").arg(name);
        // A name with a slash is refused even if such a resource exists. The copy keeps just the
        // last part of the name, so "a/x" and "b/x" would both become x.pdf.
        if (name.contains(QLatin1Char('/')) || !QFileInfo::exists(source))
            return {{}, QStringLiteral("Could not find the sample invoice.")};
        const QString copy = *folder.path + QLatin1Char('/') + QFileInfo(source).fileName();
        QFile file(source);
        // A name listed twice fails here the second time, since its copy already exists. Any
        // failure gives up the whole call and returns no paths.
        if (!file.copy(copy))
            return {{}, file.errorString()};
        // Resource files are read-only; the copy is the user's to rename.
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        copies.append(copy);
    }
    return {copies, std::nullopt};
}
