#pragma once

#include <QString>

// What the main window asks of the Quick Look presenter (the one preview panel of the process).
// The window holds a non-owning pointer; without a presenter, Quick Look requests do nothing.
// Main thread.
class QuickLookPresenting
{
public:
    virtual ~QuickLookPresenting() = default;

    // Shows the file, opening the panel when it is closed.
    virtual void showPreview(const QString &filePath) = 0;
    // Closes a visible panel, else shows the file.
    virtual void togglePreview(const QString &filePath) = 0;
    // The panel exists and is visible; never creates it.
    virtual bool isPreviewVisible() const = 0;
    // Hides the panel when it exists.
    virtual void closePreview() = 0;
};
