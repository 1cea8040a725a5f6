/*
 * Makes HEIC files for tests, partly with libheif and partly by joining container boxes by hand.
 * writeHeicGrid encodes one tile with encodedHeic, pulls its decoder configuration and coded data
 * out with HeicBoxes::find, and wraps them in a new container whose items share that data.
 * writeSidewaysHeic goes through libheif alone. Both writers report failure by returning false,
 * and both need a libheif that has an HEVC encoder.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QString>
#include <QTransform>
#include <QtEndian>

#include <libheif/heif.h>

#include <cstring>

namespace DossioTest {

// A HEIC file of `image` (RGB, upright), as libheif writes it: one coded picture.
inline QByteArray encodedHeic(const QImage &image)
{
    // Three bytes per pixel, the layout of libheif's interleaved RGB plane, so rows can be copied
    // as they are.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return {};
    }
    heif_encoder_set_lossy_quality(encoder, 85);
    heif_image *picture = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture);
    heif_image_add_plane(picture, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t *pixels = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    // Copied row by row because the two strides can differ: QImage pads rows to four bytes, so a
    // row 5 pixels wide has 15 bytes of pixels in a 16-byte line, while libheif chooses its own
    // stride.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(pixels + qsizetype(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    QByteArray bytes;
    // The callback is a plain C function pointer, so the lambda captures nothing and reaches the
    // output array through userdata.
    heif_writer writer{1, [](heif_context *, const void *data, size_t size, void *userdata) {
                           static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data),
                                                                       qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    const bool ok =
        heif_context_encode_image(context, picture, encoder, nullptr, nullptr).code == heif_error_Ok &&
        heif_context_write(context, &writer, &bytes).code == heif_error_Ok;
    heif_image_release(picture);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return ok ? bytes : QByteArray();
}

namespace HeicBoxes {

// Keeps only the low 16 bits, so callers must pass at most 65535; 0x1234 becomes the bytes 12 34.
inline QByteArray u16(quint32 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(quint16(value), bytes.data());
    return bytes;
}

inline QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The size field counts its own header of 4 size and 4 type bytes: a payload of 4 bytes gives 12.
// The type must have four characters.
inline QByteArray box(const char *type, const QByteArray &payload)
{
    return u32(quint32(payload.size() + 8)) + QByteArray(type, 4) + payload;
}

inline QByteArray fullBox(const char *type, quint8 version, quint32 flags, const QByteArray &payload)
{
    // Version in the top byte, flags in the lower 24 bits: version 2 with flags 1 gives
    // 0x02000001.
    return box(type, u32((quint32(version) << 24) | flags) + payload);
}

// The payload of the first box of `type` found by descending through the container boxes given.
inline QByteArray find(const QByteArray &bytes, const QList<QByteArray> &path)
{
    QByteArray level = bytes;
    for (const QByteArray &type : path) {
        qsizetype at = 0;
        QByteArray found;
        while (at + 8 <= level.size()) {
            const qsizetype size = qFromBigEndian<quint32>(level.constData() + at);
            // A size below 8 would not even cover the header, and 0 would keep the loop in place.
            // The format's special sizes 0 (to the end) and 1 (64-bit size) also end the search
            // here.
            if (size < 8 || at + size > level.size())
                return {};
            if (level.mid(at + 4, 4) == type) {
                found = level.mid(at + 8, size - 8);
                break;
            }
            at += size;
        }
        if (found.isNull())
            return {};
        // "meta" is a full box: its version and flags take 4 bytes before the first child box.
        level = type == "meta" ? found.mid(4) : found;
    }
    return level;
}

} // namespace HeicBoxes

// A HEIC grid of rows x columns tiles, every tile the same small coded picture (one copy of its
// data, as every tile's location points at it), made by hand around a picture libheif codes.
// `unusedItems` more items follow in its item list: metadata that no image refers to, without data.
inline bool writeHeicGrid(const QString &path, int rows, int columns, int tileSide = 64, int unusedItems = 0)
{
    using namespace HeicBoxes;
    QImage tileImage(tileSide, tileSide, QImage::Format_RGB888);
    tileImage.fill(Qt::white);
    const QByteArray single = encodedHeic(tileImage);
    // The decoder needs the parameter sets in hvcC besides the coded data. The whole mdat payload
    // can serve as the tile because the file holds a single picture.
    const QByteArray hvcC = find(single, {"meta", "iprp", "ipco", "hvcC"});
    const QByteArray tileData = find(single, {"mdat"});
    const int tiles = rows * columns;
    // The grid stores rows and columns minus one in a byte each, hence 256, and item ids have 16
    // bits: 256 x 256 tiles are refused, 256 x 255 (65281 items with the grid) pass.
    if (hvcC.isEmpty() || tileData.isEmpty() || rows < 1 || columns < 1 || rows > 256 || columns > 256 ||
        unusedItems < 0 || tiles + 1 + unusedItems > 0xFFFF)
        return false;
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + u32(0) + "mif1heic");
    const QByteArray hdlr = fullBox("hdlr", 0, 0, u32(0) + "pict" + u32(0) + u32(0) + u32(0) + '\0');
    const QByteArray pitm = fullBox("pitm", 0, 0, u16(1));
    // Item 1 is the grid, which pitm names as the primary item; tiles follow from 2 and unused
    // items after them. For 2 x 3 tiles the tiles are 2 to 7 and the unused items start at 8.
    QByteArray entries = fullBox("infe", 2, 0, u16(1) + u16(0) + "grid" + '\0');
    // Flag 1 marks an item as hidden, so a reader does not offer each tile as an image of its own.
    for (int tile = 0; tile < tiles; ++tile)
        entries += fullBox("infe", 2, 1, u16(quint32(tile + 2)) + u16(0) + "hvc1" + '\0');
    for (int item = 0; item < unusedItems; ++item)
        entries += fullBox("infe", 2, 1, u16(quint32(tiles + 2 + item)) + u16(0) + "Exif" + '\0');
    const QByteArray iinf = fullBox("iinf", 0, 0, u16(quint32(tiles + 1 + unusedItems)) + entries);
    QByteArray references = u16(1) + u16(quint32(tiles));
    for (int tile = 0; tile < tiles; ++tile)
        references += u16(quint32(tile + 2));
    const QByteArray iref = fullBox("iref", 0, 0, box("dimg", references));
    const QByteArray ispeTile = fullBox("ispe", 0, 0, u32(quint32(tileSide)) + u32(quint32(tileSide)));
    const QByteArray ispeGrid =
        fullBox("ispe", 0, 0, u32(quint32(columns * tileSide)) + u32(quint32(rows * tileSide)));
    // Properties are numbered from 1 in ipco order: hvcC, tile size, grid size. The grid gets one,
    // number 3; each tile gets two, 0x81 being number 1 with the essential bit set, and number 2.
    QByteArray associations = u32(quint32(tiles + 1)) + u16(1) + char(1) + char(3);
    for (int tile = 0; tile < tiles; ++tile)
        associations += u16(quint32(tile + 2)) + char(2) + char(0x81) + char(2);
    const QByteArray iprp = box("iprp", box("ipco", box("hvcC", hvcC) + ispeTile + ispeGrid) +
                                            fullBox("ipma", 0, 0, associations));
    QByteArray grid(2, '\0');
    // For 2 rows and 3 columns of 64-pixel tiles this writes 1 and 2, then the width 192 and the
    // height 128.
    grid += char(rows - 1);
    grid += char(columns - 1);
    grid += u16(quint32(columns * tileSide)) + u16(quint32(rows * tileSide));
    const QByteArray idat = box("idat", grid);
    // The locations: the grid's description in idat, every tile at the one copy in mdat.
    const auto iloc = [&](quint32 tileOffset) {
        QByteArray items = u16(quint32(tiles + 1));
        // Construction method 1 makes the grid's offset relative to idat; the tiles below use
        // method 0, an offset from the start of the file.
        items += u16(1) + u16(1) + u16(0) + u16(1) + u32(0) + u32(quint32(grid.size()));
        for (int tile = 0; tile < tiles; ++tile)
            items += u16(quint32(tile + 2)) + u16(0) + u16(0) + u16(1) + u32(tileOffset) +
                     u32(quint32(tileData.size()));
        // 0x44 declares 4-byte offsets and lengths, 0x00 no base offset or index. The explicit
        // length 2 keeps the zero byte.
        return fullBox("iloc", 1, 0, QByteArray("\x44\x00", 2) + items);
    };
    const auto meta = [&](quint32 tileOffset) {
        return fullBox("meta", 0, 0, hdlr + pitm + iinf + iref + iprp + idat + iloc(tileOffset));
    };
    // The offset depends on the size of meta, which itself contains the offset. As offsets have a
    // fixed width, a trial meta with 0 has the final size; the 8 is the mdat header.
    const quint32 tileOffset = quint32(ftyp.size() + meta(0).size() + 8);
    const QByteArray file = ftyp + meta(tileOffset) + box("mdat", tileData);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

// A HEIC file of `upright`, stored turned a quarter to the left with an orientation that tells
// the viewer to turn it back, as a phone held sideways saves it.
inline bool writeSidewaysHeic(const QString &path, const QImage &upright)
{
    // A negative angle turns counter-clockwise and swaps the sides: 400 x 300 is stored as 300 x
    // 400.
    const QImage stored =
        upright.transformed(QTransform().rotate(-90)).convertToFormat(QImage::Format_RGB888);
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return false;
    }
    heif_encoder_set_lossy_quality(encoder, 85);
    heif_image *image = nullptr;
    heif_image_create(stored.width(), stored.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, stored.width(), stored.height(), 8);
    int stride = 0;
    uint8_t *pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < stored.height(); ++y)
        std::memcpy(pixels + qsizetype(y) * stride, stored.constScanLine(y), size_t(stored.width()) * 3);
    heif_encoding_options *options = heif_encoding_options_alloc();
    // Undoes the turn above when the file is shown; the two must stay opposite, or the picture no
    // longer appears upright.
    options->image_orientation = heif_orientation_rotate_90_cw;
    const bool ok =
        heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok &&
        heif_context_write_to_file(context, QFile::encodeName(path).constData()).code == heif_error_Ok;
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

} // namespace DossioTest
