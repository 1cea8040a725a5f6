#pragma once

#include "Documents/FileDialogs.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The list commands that go through files outside the list: the open dialog, the save dialog of
// the CSV export, and the copies of the bundled sample invoices. DocumentStore owns one and adds
// or writes what they give.
//
// Threading: main thread only, like its store.
class DocumentFileCommands final
{
public:
    // The dialogs may be absent (no window system): the dialog commands then do nothing.
    explicit DocumentFileCommands(std::shared_ptr<FileDialogs> dialogs);

    // The name filters of the open dialog: PDFs and every image type, made once.
    static const QStringList &openPanelNameFilters();

    // Asks for files to open; `add` gets the chosen paths (never none), unless `context` is
    // destroyed first.
    void chooseFilesToOpen(QObject *context, std::function<void(const QStringList &)> add) const;
    // Asks where to write the CSV file; `write` gets the path, unless the dialog was cancelled or
    // `context` is destroyed first.
    void chooseCSVLocation(QObject *context, std::function<void(const QString &)> write) const;

    // The copies of the named bundled PDFs, or why there are none.
    struct SampleInvoiceCopies
    {
        QStringList paths;
        std::optional<QString> failure;
    };
    // Copies the named bundled PDFs (":/SampleInvoices/<name>.pdf") into a new folder inside the
    // private temporary folder, each writable by the user.
    static SampleInvoiceCopies copySampleInvoices(const QStringList &resourceNames);

private:
    std::shared_ptr<FileDialogs> m_dialogs;
};
