#pragma once

#include "Documents/PathAdmission.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace DossioTest {

// One path of the table that every way into the list (the store, a drop, the open dialog, the
// command line, a later start) must treat alike.
struct PathCase
{
    const char *name;
    // The path as the file system spells it.
    QByteArray bytes;
    // Admitted as this kind, or left out for `reason`.
    std::optional<PDFRenameItem::FileKind> kind;
    std::optional<LeftOutReason> reason;

    // The path as Qt hands it on (arguments, a dropped URL, a folder listing): decoded as UTF-8,
    // U+FFFD for each byte that cannot be decoded.
    QString path() const { return QString::fromUtf8(bytes); }
    // The entry of a dropped text/uri-list, as a file manager writes it: the bytes percent-encoded.
    QByteArray fileURL() const { return QByteArrayLiteral("file://") + bytes.toPercentEncoding("/"); }
    // The line the window and the terminal show for it.
    QString message() const
    {
        return reason ? leftOutMessage(*reason, QFileInfo(path()).fileName()) : QString();
    }
};

// Empties a folder by the bytes of its names. QDir cannot: it lists names as text, and a name
// that is not UTF-8 no longer leads to its entry, so QTemporaryDir would leave such entries behind.
inline void removeContentsByBytes(const QByteArray &folder)
{
    DIR *directory = ::opendir(folder.constData());
    if (!directory)
        return;
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(directory);
    for (const QByteArray &name : std::as_const(names)) {
        const QByteArray path = folder + '/' + name;
        struct stat info = {};
        if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            removeContentsByBytes(path);
            ::rmdir(path.constData());
        } else {
            ::unlink(path.constData());
        }
    }
}

// Empties the folder when it goes; declared after the QTemporaryDir of the folder, so that it goes
// first.
class FolderEmptiedByBytes final
{
public:
    explicit FolderEmptiedByBytes(const QString &folder)
        : m_folder(QFile::encodeName(folder))
    {}
    ~FolderEmptiedByBytes() { removeContentsByBytes(m_folder); }
    FolderEmptiedByBytes(const FolderEmptiedByBytes &) = delete;
    FolderEmptiedByBytes &operator=(const FolderEmptiedByBytes &) = delete;

private:
    QByteArray m_folder;
};

// Makes the table's entries in `folder` (which must be empty; see FolderEmptiedByBytes): a PDF under two
// spellings of its extension, a photo, a folder and a named pipe named like PDFs, a link to nothing, a text
// file, a drawing, names that begin with "-", a PDF whose name is not UTF-8, and two paths of which
// nothing exists.
inline QList<PathCase> makePathTable(const QString &folder)
{
    using Kind = PDFRenameItem::FileKind;
    using Reason = LeftOutReason;
    const QByteArray base = QFile::encodeName(QDir::cleanPath(folder)) + '/';
    const auto file = [&](const QByteArray &name) {
        const int fd = ::open((base + name).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        EXPECT_GE(fd, 0) << name.constData();
        if (fd >= 0)
            ::close(fd);
        return base + name;
    };
    const auto fifo = [&](const QByteArray &name) {
        EXPECT_EQ(::mkfifo((base + name).constData(), 0600), 0);
        return base + name;
    };
    const auto folderNamed = [&](const QByteArray &name) {
        EXPECT_EQ(::mkdir((base + name).constData(), 0700), 0);
        return base + name;
    };
    const auto danglingLink = [&](const QByteArray &name) {
        EXPECT_EQ(::symlink((base + "gone-target.jpg").constData(), (base + name).constData()), 0);
        return base + name;
    };
    return {
        {"a PDF", file("a.pdf"), Kind::pdf, std::nullopt},
        {"an upper-case extension", file("A.PDF"), Kind::pdf, std::nullopt},
        {"a folder named like a PDF", folderNamed("x.pdf"), std::nullopt, Reason::folder},
        {"a named pipe", fifo("pipe.pdf"), std::nullopt, Reason::namedPipe},
        {"a link to nothing", danglingLink("gone.jpg"), std::nullopt, Reason::danglingLink},
        {"a text file", file("notes.txt"), std::nullopt, Reason::notPDFOrImage},
        {"a missing text file is missing", base + "missing.txt", std::nullopt, Reason::missing},
        {"a drawing", file("drawing.svg"), std::nullopt, Reason::drawing},
        {"a HEIC photo", file("photo.heic"), Kind::image, std::nullopt},
        // Dossio's own names begin so when their first field is empty.
        {"a name that begins with a dash", file("- KAWASAN.jpg"), Kind::image, std::nullopt},
        {"a name spelled like an option", file("--help.pdf"), Kind::pdf, std::nullopt},
        {"a name that is not UTF-8", file("caf\xe9 receipt.pdf"), std::nullopt, Reason::unreadableName},
        {"a missing PDF", base + "missing.pdf", std::nullopt, Reason::missing},
    };
}

// The table's entries that become documents, in table order.
inline QStringList admittedPaths(const QList<PathCase> &table)
{
    QStringList paths;
    for (const PathCase &entry : table)
        if (entry.kind)
            paths.append(entry.path());
    return paths;
}

// The lines naming the table's left-out entries, in table order.
inline QStringList leftOutMessages(const QList<PathCase> &table)
{
    QStringList messages;
    for (const PathCase &entry : table)
        if (entry.reason)
            messages.append(entry.message());
    return messages;
}

inline QStringList tablePaths(const QList<PathCase> &table)
{
    QStringList paths;
    for (const PathCase &entry : table)
        paths.append(entry.path());
    return paths;
}

} // namespace DossioTest
