#pragma once

#include <QString>

// The text layer of a PDF. Stateless; safe to call from several threads at once.
class PDFTextExtractor final
{
public:
    // The text of the first three pages (each trimmed, empty pages left out) joined with "\n"; ""
    // for a file that is no readable PDF (images included).
    QString extractText(const QString &filePath) const;

    static constexpr int maximumPageCount = 3;
};
