#include "Documents/PathAdmission.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>

namespace {

struct ReasonText
{
    LeftOutReason reason;
    // %1: the file's name; %2: the detail.
    const char16_t *sentence;
};

constexpr ReasonText reasonTexts[] = {
    {LeftOutReason::unreadableName,
     u"\u201c%1\u201d couldn\u2019t be added because its name can\u2019t be read. "
     u"Renaming the file helps."},
    {LeftOutReason::unreadableFolderName, u"\u201c%1\u201d couldn\u2019t be added because the name of the "
                                          u"folder \u201c%2\u201d it is in can\u2019t "
                                          u"be read. Renaming the folder helps."},
    {LeftOutReason::missing, u"\u201c%1\u201d couldn\u2019t be added because there is no such file."},
    {LeftOutReason::danglingLink,
     u"\u201c%1\u201d couldn\u2019t be added because it is a link to an item that doesn\u2019t exist."},
    {LeftOutReason::folder, u"\u201c%1\u201d couldn\u2019t be added because it is a folder."},
    {LeftOutReason::namedPipe,
     u"\u201c%1\u201d couldn\u2019t be added because it is a named pipe, not a regular file."},
    {LeftOutReason::device,
     u"\u201c%1\u201d couldn\u2019t be added because it is a device, not a regular file."},
    {LeftOutReason::socket,
     u"\u201c%1\u201d couldn\u2019t be added because it is a socket, not a regular file."},
    {LeftOutReason::otherType, u"\u201c%1\u201d couldn\u2019t be added because it is not a regular file."},
    {LeftOutReason::cannotLook, u"\u201c%1\u201d couldn\u2019t be added: %2"},
    {LeftOutReason::drawing,
     u"\u201c%1\u201d couldn\u2019t be added because it is a drawing (SVG), not a scan "
     u"or photo."},
    {LeftOutReason::notPDFOrImage,
     u"\u201c%1\u201d couldn\u2019t be added because it is not a PDF or image."},
};

LeftOutPath leftOut(LeftOutReason reason, const QString &path, const QString &detail = {})
{
    return {reason, leftOutMessage(reason, QFileInfo(path).fileName(), detail)};
}

// Whether the folder holds an entry whose name is not UTF-8 and decodes, the way Qt decodes every
// file name, to `name`.
bool holdsUndecodableName(const QByteArray &folder, const QString &name)
{
    DIR *directory = ::opendir(folder.constData());
    if (!directory)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArrayView bytes(entry->d_name);
        if (!bytes.isValidUtf8() && QString::fromUtf8(bytes) == name) {
            found = true;
            break;
        }
    }
    ::closedir(directory);
    return found;
}

// A name on the way to the file that stood for bytes Qt could not decode. Only a path holding
// U+FFFD can have one; each of its parts that holds U+FFFD is looked for in its folder's listing,
// the folder reached by the real bytes of the parts before it. A literal U+FFFD in a readable
// name that has such a twin in its folder is taken as the twin: the text cannot tell them apart.
struct UnreadablePart
{
    QString name;
    bool isLast;
};

std::optional<UnreadablePart> unreadablePart(const QString &path)
{
    if (!path.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QByteArray folder = path.startsWith(QLatin1Char('/')) ? QByteArrayLiteral("/") : QByteArrayLiteral(".");
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part.contains(QChar::ReplacementCharacter) && holdsUndecodableName(folder, part))
            return UnreadablePart{part, i == parts.size() - 1};
        if (!folder.endsWith('/'))
            folder += '/';
        folder += QFile::encodeName(part);
        struct stat info = {};
        if (::lstat(folder.constData(), &info) != 0)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

QString leftOutMessage(LeftOutReason reason, const QString &name, const QString &detail)
{
    for (const ReasonText &text : reasonTexts) {
        if (text.reason != reason)
            continue;
        // One pass, so a "%2" in the file's name stays as it is.
        const QString sentence = QString::fromUtf16(text.sentence);
        return sentence.contains(QStringLiteral("%2")) ? sentence.arg(name, detail) : sentence.arg(name);
    }
    return {};
}

PathAdmission admitPath(const QString &path)
{
    if (const auto unreadable = unreadablePart(path))
        return unreadable->isLast ? leftOut(LeftOutReason::unreadableName, path)
                                  : leftOut(LeftOutReason::unreadableFolderName, path, unreadable->name);

    const QByteArray encoded = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(encoded.constData(), &info) != 0) {
        const int error = errno;
        struct stat link = {};
        if (error == ENOENT && ::lstat(encoded.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return leftOut(LeftOutReason::danglingLink, path);
        if (error == ENOENT || error == ENOTDIR)
            return leftOut(LeftOutReason::missing, path);
        return leftOut(LeftOutReason::cannotLook, path, QString::fromLocal8Bit(std::strerror(error)));
    }
    if (S_ISDIR(info.st_mode))
        return leftOut(LeftOutReason::folder, path);
    if (S_ISFIFO(info.st_mode))
        return leftOut(LeftOutReason::namedPipe, path);
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return leftOut(LeftOutReason::device, path);
    if (S_ISSOCK(info.st_mode))
        return leftOut(LeftOutReason::socket, path);
    if (!S_ISREG(info.st_mode))
        return leftOut(LeftOutReason::otherType, path);
    if (const auto kind = PDFRenameItem::fileKindForPath(path))
        return *kind;
    if (PDFRenameItem::isDrawingPath(path))
        return leftOut(LeftOutReason::drawing, path);
    return leftOut(LeftOutReason::notPDFOrImage, path);
}
