#pragma once

#include "TokenSegment.h"

#include "Documents/Naming/FilenameTemplatePart.h"

#include <QList>
#include <QStringList>

// How the filename template editor shows the store's template in its token field and reads the
// field's segments back. Pure functions.
namespace FilenameTemplateMapping {

// The ten built-in titles in token order, then every custom field's name in the store's order:
// the token field's known tokens.
QStringList tokenTitles(const QList<CustomFilenameTemplateToken> &customFields);

// One segment per part: text as text, a built-in token as a chip of its title, a custom field as
// a chip of its name; a part naming a custom field that no longer exists gives an empty text.
TokenSegmentList templateSegments(const QList<FilenameTemplatePart> &parts,
                                  const QList<CustomFilenameTemplateToken> &customFields);

// One part per segment, each with a new id. A chip becomes the built-in token its label names
// (tokenFromLabel: any case, surrounding spaces allowed), else the first custom field whose name
// equals the label exactly, else literal text of the label.
FilenameTemplatePart templatePartFromSegment(const TokenSegment &segment,
                                             const QList<CustomFilenameTemplateToken> &customFields);
QList<FilenameTemplatePart> templateParts(const TokenSegmentList &segments,
                                          const QList<CustomFilenameTemplateToken> &customFields);

} // namespace FilenameTemplateMapping
