#pragma once

#include <QString>

class QPdfDocument;

// The text layer of a PDF. Stateless; safe to call from several threads at once.
class PDFTextExtractor final
{
public:
    // The text of the first three pages (each trimmed, empty pages left out) joined with "\n"; ""
    // for a file that is no readable PDF (images included).
    QString extractText(const QString &filePath) const;
    // The same of a loaded document.
    QString extractText(QPdfDocument &document) const;

    // One page's text as PDFium hands it over, made fit for the heuristics: lines end with "\n",
    // a hyphen PDFium marked as U+FFFE reads "-", and halves of characters beyond the Basic
    // Multilingual Plane that arrive without their partner are dropped (a regular expression never
    // matches a text holding one, so a single pictograph would hide every date and amount).
    static QString cleanedPageText(QString text);

    static constexpr int maximumPageCount = 3;
};
