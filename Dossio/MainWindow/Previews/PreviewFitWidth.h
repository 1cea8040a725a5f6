#pragma once

class QAbstractScrollArea;

// The width the previews fit their document to: the widest the viewport of `area` can be, less
// the room a vertical scroll bar takes when it shows (none under styles whose bars float over the
// content; with the style's spacing under styles that frame only the viewport), which is what the
// scroll area's own layout takes, so a fitted document never scrolls sideways. It does not depend on whether
// the bars show now, so a fit never brings up or takes away the very bar that would change it: a document
// whose fitted height is within a bar's width of the pane's height would otherwise be fitted with and without
// the bar in turn, for ever.
int previewFitWidth(const QAbstractScrollArea &area);
