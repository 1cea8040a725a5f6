#pragma once

#include "Documents/Naming/FilenameTemplatePart.h"
#include "Documents/PDFRenameItem.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Descriptions of a rated document and of the template for the filename-feedback events. The
// document store forwards its own custom fields and template; these functions change nothing.

// "Label: value" for each non-blank built-in value (Date, Vendor, Currency, Amount, VAT%, VAT Amount)
// then each custom field in list order with a non-blank value, joined with ", "; values trimmed.
// Empty text without fields.
QString analyticsExtractedValues(const std::optional<RenameFields> &fields,
                                 const QList<CustomFilenameTemplateToken> &customFields);

// The template as text: literal parts unchanged, token titles, custom field names ("Custom field"
// for a field that no longer exists), joined without separator.
QString analyticsTemplateDescription(const QList<FilenameTemplatePart> &templateParts,
                                     const QList<CustomFilenameTemplateToken> &customFields);

// Sets "extracted_date", "extracted_vendor", "extracted_currency", "extracted_amount",
// "extracted_vat_percent", "extracted_vat_amount" and "extracted_<analyticsFieldKey(name)>" for each
// non-blank value (trimmed); a later equal key overwrites an earlier one. Nothing without fields.
void analyticsExtractedFieldProperties(const std::optional<RenameFields> &fields,
                                       const QList<CustomFilenameTemplateToken> &customFields,
                                       QJsonObject &properties);

// A custom field's name as a property-key fragment: trimmed, lower-cased, spaces and every other
// character that is not a letter, mark, digit or "_" each become "_", "_" trimmed from both ends;
// "custom" when nothing is left.
QString analyticsFieldKey(const QString &name);
