/*
 * Gives the text of a PDF's first pages as one string. The path overload loads the document and
 * hands it to the document overload, which cleans page by page with cleanedPageText and joins what
 * is left.
 */
#include "Extraction/PDFTextExtractor.h"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QStringList>

#include <algorithm>

QString PDFTextExtractor::cleanedPageText(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QChar(0xFFFE), u'-');
    QString cleaned;
    cleaned.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A complete pair is copied as two units and the index steps past its second half; a lone
        // half matches neither branch and falls out.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cleaned.append(c);
            cleaned.append(text.at(++i));
        } else if (!c.isSurrogate()) {
            cleaned.append(c);
        }
    }
    return cleaned.trimmed();
}

QString PDFTextExtractor::extractText(const QString &filePath) const
{
    QPdfDocument document;
    if (document.load(filePath) != QPdfDocument::Error::None)
        return {};
    return extractText(document);
}

QString PDFTextExtractor::extractText(QPdfDocument &document) const
{
    QStringList pages;
    const int lastPage = std::min(document.pageCount(), maximumPageCount);
    for (int page = 0; page < lastPage; ++page) {
        const QString text = cleanedPageText(document.getAllText(page).text());
        if (!text.isEmpty())
            pages.append(text);
    }
    return pages.join(u'\n');
}
