// The date, vendor, amount, currency and VAT heuristics and the vendor-line rules on arbitrary text.
#include "Documents/Naming/AmountFormatting.h"
#include "Extraction/RenameSuggestionService.h"
#include "Extraction/VisionVendorExtractor.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Invalid UTF-8 becomes replacement characters, so each input reaches the heuristics as some
    // text, possibly empty.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // A date may be absent, but one that is returned must have at least ten characters.
    if (const auto date = RenameSuggestionService::extractDate(text); date && date->size() < 10)
        __builtin_trap();
    (void)RenameSuggestionService::knownVendor(text);
    // A merchant is required even for empty or meaningless text, so an empty answer counts as a
    // crash.
    if (RenameSuggestionService::merchantFromText(text, QStringLiteral("/fuzz/input.pdf")).isEmpty())
        __builtin_trap();
    (void)RenameSuggestionService::detectCurrency(text);
    (void)normalizedAmount(RenameSuggestionService::bestAmount(text));
    (void)RenameSuggestionService::extractVATPercent(text);
    (void)normalizedAmount(RenameSuggestionService::extractVATAmount(text));
    // The positions stay ordered and inside the text at each length: 7 gives 2, 3 and 7, and empty
    // text gives 0 throughout.
    const int length = int(text.size());
    (void)RenameSuggestionService::amountContextScore(text, length / 3, length / 2);
    (void)RenameSuggestionService::isVATIdentifierContext(text, length / 2, length);
    (void)VisionVendorExtractor::isPlausibleVendorLine(text);
    (void)VisionVendorExtractor::vendorCandidate({text, 0.5, QRectF(0.2, 0.7, 0.5, 0.05)});
    (void)RenameSuggestionService::composeBaseName(RenameFields{.date = text.left(10), .merchant = text});
    return 0;
}
