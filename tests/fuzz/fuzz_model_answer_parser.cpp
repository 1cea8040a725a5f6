// The model answer parser on arbitrary answer text, with two custom fields.
#include "Extraction/RenameSuggestionJSONParser.h"

#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static because the fuzzer calls this function many times and the fields do not change.
    static const QList<CustomFilenameTemplateToken> fields{
        {QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}")),
         QStringLiteral("Project Code"), QStringLiteral("The project code.")},
        {QUuid::fromString(QStringLiteral("{66666666-7777-8888-9999-000000000000}")), QStringLiteral(u"Pays"),
         QStringLiteral("The country.")},
    };
    const QString answer = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto suggestion = RenameSuggestionJSONParser{}.parseModelOutput(answer, fields)) {
        // Refusing an answer is fine, but an accepted one must name a merchant that is more than
        // spaces and have a confidence from 0 to 1, both ends included.
        if (suggestion->fields.merchant.trimmed().isEmpty() || suggestion->confidence < 0 ||
            suggestion->confidence > 1)
            __builtin_trap();
    }
    return 0;
}
