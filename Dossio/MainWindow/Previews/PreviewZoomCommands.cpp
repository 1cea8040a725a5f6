/*
 * Creates the shared command object once and never deletes it.
 */
#include "MainWindow/Previews/PreviewZoomCommands.h"

PreviewZoomCommands &PreviewZoomCommands::shared()
{
    static PreviewZoomCommands *const commands = new PreviewZoomCommands;
    return *commands;
}
