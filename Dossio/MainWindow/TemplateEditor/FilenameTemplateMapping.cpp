/*
 * Translates between the store's template parts and the token field's segments, in both
 * directions. On the way out a token or custom field is reduced to its label; on the way back the
 * label is looked up again to recover the token or the field's id. The round trip therefore
 * depends on labels that differ from one another and on the same custom fields being passed both
 * ways.
 */
#include "MainWindow/TemplateEditor/FilenameTemplateMapping.h"

namespace FilenameTemplateMapping {

QStringList tokenTitles(const QList<CustomFilenameTemplateToken> &customFields)
{
    QStringList titles;
    for (FilenameTemplateToken token : allFilenameTemplateTokens())
        titles.append(tokenTitle(token));
    for (const CustomFilenameTemplateToken &field : customFields)
        titles.append(field.name);
    return titles;
}

TokenSegmentList templateSegments(const QList<FilenameTemplatePart> &parts,
                                  const QList<CustomFilenameTemplateToken> &customFields)
{
    TokenSegmentList segments;
    segments.reserve(parts.size());
    for (const FilenameTemplatePart &part : parts) {
        if (const QString *text = part.textValue()) {
            segments.append(TokenSegment::text(*text));
        } else if (const FilenameTemplateToken *token = part.tokenValue()) {
            segments.append(TokenSegment::token(tokenTitle(*token)));
        } else if (const QUuid *id = part.customTokenID()) {
            const auto field =
                std::find_if(customFields.cbegin(), customFields.cend(),
                             [&](const CustomFilenameTemplateToken &f) { return f.id == *id; });
            // The empty text keeps one segment for each part, so the two lists stay the same
            // length.
            segments.append(field != customFields.cend() ? TokenSegment::token(field->name)
                                                         : TokenSegment::text(QString()));
        }
    }
    return segments;
}

FilenameTemplatePart templatePartFromSegment(const TokenSegment &segment,
                                             const QList<CustomFilenameTemplateToken> &customFields)
{
    if (segment.isText())
        return FilenameTemplatePart::text(segment.value);
    // Built-in labels win over custom names, which is why nameErrorFor in FilenameTemplateView
    // refuses them for new fields.
    if (const auto token = tokenFromLabel(segment.value))
        return FilenameTemplatePart::token(*token);
    for (const CustomFilenameTemplateToken &field : customFields)
        if (field.name == segment.value)
            return FilenameTemplatePart::customToken(field.id);
    // A label that matches nothing, such as that of a field deleted meanwhile, stays in the
    // template as plain words.
    return FilenameTemplatePart::text(segment.value);
}

QList<FilenameTemplatePart> templateParts(const TokenSegmentList &segments,
                                          const QList<CustomFilenameTemplateToken> &customFields)
{
    QList<FilenameTemplatePart> parts;
    parts.reserve(segments.size());
    for (const TokenSegment &segment : segments)
        parts.append(templatePartFromSegment(segment, customFields));
    return parts;
}

} // namespace FilenameTemplateMapping
