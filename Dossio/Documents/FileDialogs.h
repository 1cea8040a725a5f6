#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The open and save dialogs the document store asks for, behind an interface so that tests can
// answer them. Implementations show the dialog window-modally without a nested event loop and call
// `done` exactly once, later, on the main thread.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;

    // Several existing files, filtered by `nameFilters` ("PDFs and Images (*.pdf *.png ...)").
    // `done` gets the chosen absolute paths in the dialog's order; an empty list when cancelled.
    virtual void chooseFilesToOpen(const QStringList &nameFilters, std::function<void(QStringList)> done) = 0;

    // A file to write, proposing `proposedFileName`; folders may be created and the extension is
    // shown. `done` gets the chosen absolute path, or nothing when cancelled.
    virtual void chooseSaveLocation(const QString &title, const QString &proposedFileName,
                                    const QStringList &nameFilters, const QString &defaultSuffix,
                                    std::function<void(std::optional<QString>)> done) = 0;
};
