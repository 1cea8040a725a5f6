/*
 * Shows file dialogs without blocking: a call builds a fresh QFileDialog, opens it and returns at
 * once, and the answer comes later through done. Cancelling also calls done, with an empty list or
 * nullopt. Both kinds of dialog share one remembered folder, updated on acceptance before done
 * runs.
 */
#pragma once

#include "Documents/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

// The document store's dialogs as QFileDialog windows, opened with open() (no nested event loop).
// Header-only so the application can use it without build changes.
class QtFileDialogs final : public FileDialogs
{
public:
    explicit QtFileDialogs(QWidget *parentWindow = nullptr)
        : m_parent(parentWindow)
    {}

    void setParentWindow(QWidget *parentWindow) { m_parent = parentWindow; }

    void chooseFilesToOpen(const QStringList &nameFilters, std::function<void(QStringList)> done) override
    {
        auto *dialog = new QFileDialog(m_parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setDirectory(m_directory);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setNameFilters(nameFilters);
        // The dialog is the connection's context, so the lambda and the done it owns go away with
        // it. The lambda also uses this, so this object must outlive an open dialog.
        QObject::connect(dialog, &QDialog::finished, dialog,
                         [this, dialog, done = std::move(done)](int result) {
                             if (result == QDialog::Accepted)
                                 m_directory = dialog->directory().absolutePath();
                             done(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
                         });
        dialog->open();
    }

    void chooseSaveLocation(const QString &title, const QString &proposedFileName,
                            const QStringList &nameFilters, const QString &defaultSuffix,
                            std::function<void(std::optional<QString>)> done) override
    {
        auto *dialog = new QFileDialog(m_parent, title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setDirectory(m_directory);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilters(nameFilters);
        // Qt adds the suffix to a name typed without one: with "pdf", "report" comes back as
        // "report.pdf".
        dialog->setDefaultSuffix(defaultSuffix);
        dialog->selectFile(proposedFileName);
        QObject::connect(dialog, &QDialog::finished, dialog,
                         [this, dialog, done = std::move(done)](int result) {
                             const QStringList files = dialog->selectedFiles();
                             if (result == QDialog::Accepted && !files.isEmpty()) {
                                 // Taken from the chosen path itself, so a name typed with another
                                 // folder moves the remembered folder there.
                                 m_directory = QFileInfo(files.first()).absolutePath();
                                 done(files.first());
                             } else {
                                 done(std::nullopt);
                             }
                         });
        dialog->open();
    }

private:
    static QString startDirectory()
    {
        // Qt may name a documents folder that does not exist, hence the isDir() test.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileInfo(documents).isDir() ? documents : QDir::homePath();
    }

    // Turns null when the window is destroyed; later dialogs then open without a parent.
    QPointer<QWidget> m_parent;
    // Each dialog opens where the last one was accepted; the first in the documents folder (or
    // home), never in whatever folder the process was started from.
    QString m_directory = startDirectory();
};
