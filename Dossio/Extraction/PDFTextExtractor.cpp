#include "Extraction/PDFTextExtractor.h"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QStringList>

#include <algorithm>

QString PDFTextExtractor::extractText(const QString &filePath) const
{
    QPdfDocument document;
    if (document.load(filePath) != QPdfDocument::Error::None || document.pageCount() <= 0) {
        return {};
    }
    QStringList pages;
    const int lastPage = std::min(document.pageCount(), maximumPageCount);
    for (int page = 0; page < lastPage; ++page) {
        // PDFium ends lines with "\r\n"; the heuristics read lines split at "\n".
        QString text = document.getAllText(page).text();
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text = text.trimmed();
        if (!text.isEmpty()) {
            pages.append(text);
        }
    }
    return pages.join(u'\n');
}
