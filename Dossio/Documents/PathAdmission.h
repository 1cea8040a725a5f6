#pragma once

#include "Documents/PDFRenameItem.h"

#include <QString>

#include <variant>

// Why a path given to the list does not become a document.
enum class LeftOutReason {
    // The file's own name, or the name of a folder on its way (`detail`), is not UTF-8: Qt keeps
    // names as text and puts U+FFFD for each byte it cannot decode, so the path no longer leads to
    // the file. Renaming it is the way out.
    unreadableName,
    unreadableFolderName,
    // Nothing is there (also when a part of the path on the way is a file).
    missing,
    // A symbolic link whose target does not exist.
    danglingLink,
    // Only regular files, after following links, may become documents: a named pipe or a device
    // would block the run that reads it forever, and a folder has nothing to read.
    folder,
    namedPipe,
    device,
    socket,
    otherType,
    // What is there cannot be looked at (no permission to search a folder, a name too long...);
    // `detail` holds the system's words.
    cannotLook,
    // A regular file named as a drawing (SVG): no scan or photo, and its reader would follow links
    // to other files.
    drawing,
    // A regular file whose name is neither a PDF's nor an image's (PDFRenameItem::fileKindForPath).
    notPDFOrImage,
};

// A path left out, and why: the code for tests, the message for people.
struct LeftOutPath
{
    LeftOutReason reason;
    // The sentence the window and the terminal show, naming the file.
    QString message;

    bool operator==(const LeftOutPath &) const = default;
};

using PathAdmission = std::variant<PDFRenameItem::FileKind, LeftOutPath>;

// The one rule for every way a file comes into the list (a drop, the open dialog, the command
// line, a later start, the sample invoices): the kind of the document the path may become, else
// why it is left out. What the path names is looked at first (stat(2), and the folder listings
// on the way for a name that holds U+FFFD); the file is never opened. Only then is the name
// judged, so a missing "notes.txt" is missing and a folder "scans.pdf" is a folder. Safe on any
// thread.
PathAdmission admitPath(const QString &path);

// The sentence for a reason, naming the file `name`; `detail` as LeftOutReason says (the folder's
// name, the system's words), else unused.
QString leftOutMessage(LeftOutReason reason, const QString &name, const QString &detail = {});
