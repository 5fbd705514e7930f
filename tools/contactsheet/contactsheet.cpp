// contactsheet: draws every card of the deck into one PNG, seven to a row, upright (y up), each
// labelled with its figure index, with the origin that the saver spins it about marked in red.
//
//   contactsheet <card directory> <output .png> [pixels per unit, 1 to 4; default 1]
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "card_art.h"

namespace {

// Cards per row: card k goes to column k % 7 and row k / 7.
constexpr int kColumns = 7;

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb kBackground{16, 24, 40};
constexpr Rgb kDotColour{255, 255, 255};
constexpr Rgb kOriginColour{255, 64, 64};
constexpr Rgb kLabelColour{255, 208, 96};

// Digits three units wide and five tall, for the labels.
constexpr std::array<std::array<const char*, 5>, 10> kDigits{{
    {"###", "#.#", "#.#", "#.#", "###"},
    {".#.", "##.", ".#.", ".#.", "###"},
    {"###", "..#", "###", "#..", "###"},
    {"###", "..#", "###", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"},
    {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"},
    {"###", "..#", "..#", "..#", "..#"},
    {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
}};

// A packed RGB picture, three bytes per pixel, row by row with row 0 at the top. rgb must already
// hold width * height * 3 bytes before Fill is called.
struct Image {
    int width;
    int height;
    std::vector<std::uint8_t> rgb;

    // Fill clips the rectangle to the image, so any part outside it is skipped. For example,
    // Fill(-2, 0, 5, 1, c) colours only x = 0 to 2 of row 0.
    void Fill(int x, int y, int w, int h, Rgb c) {
        for (int yy = std::max(y, 0); yy < std::min(y + h, height); ++yy) {
            for (int xx = std::max(x, 0); xx < std::min(x + w, width); ++xx) {
                std::uint8_t* p = &rgb[(static_cast<std::size_t>(yy) * width + xx) * 3];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        }
    }
};

// Draws value in decimal from (x, y) as its top-left corner. Each digit is a 3 by 5 glyph of
// unit-sized squares, and digits start four units apart, leaving one blank column between them.
// For example, 12 at unit 2 puts '1' in x to x+5 and '2' from x+8.
void DrawNumber(Image& image, int x, int y, int value, int unit) {
    const std::string text = std::to_string(value);
    for (char ch : text) {
        // std::to_string of a non-negative value yields only digit characters, so ch - '0' is 0 to
        // 9. The values drawn here are card indices.
        const auto& glyph = kDigits[static_cast<std::size_t>(ch - '0')];
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 3; ++c) {
                if (glyph[static_cast<std::size_t>(r)][c] == '#') {
                    image.Fill(x + c * unit, y + r * unit, unit, unit, kLabelColour);
                }
            }
        }
        x += 4 * unit;
    }
}

// Writes 8-bit RGB without interlacing. libpng reports an error by jumping back to the setjmp,
// which then returns nonzero and leaves ok false. The write structures are freed and the file
// closed in either case. Returns true only if the write finished and fclose succeeded.
bool WritePng(const char* path, const Image& image) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // png_write_image takes one pointer per image row, each pointing into the packed rgb buffer.
    std::vector<png_const_bytep> rows(static_cast<std::size_t>(image.height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = &image.rgb[y * static_cast<std::size_t>(image.width) * 3];
    }
    bool ok = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                     static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, const_cast<png_bytepp>(rows.data()));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: contactsheet <card directory> <output .png> [1-4]\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number, and the range check below rejects 0.
    const int unit = argc == 4 ? std::atoi(argv[3]) : 1;
    if (unit < 1 || unit > 4) {
        std::fprintf(stderr, "contactsheet: pixels per unit must be 1 to 4\n");
        return 2;
    }
    std::vector<cardart::Card> cards;
    std::string error;
    if (!cardart::LoadDeck(argv[1], cards, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // Every column as wide as the widest card; every row as tall as its tallest card.
    const int pad = 6 * unit;
    // The label is five digit units tall, drawn at two pixels per unit (10 * unit), plus a gap of
    // 3 * unit. At unit 1 that is 13 pixels.
    const int label = 5 * 2 * unit + 3 * unit;  // digits at two pixels per unit, and a gap
    int cellWidth = 0;
    for (const cardart::Card& card : cards) {
        // The art's inclusive width plus pad on each side. A frame of x -60..60 at unit 2 gives
        // 121 * 2 + 24 = 266 pixels.
        cellWidth = std::max(cellWidth, (card.right - card.left + 1) * unit + 2 * pad);
    }
    // Rounds up, so 49 cards make 7 rows and 50 would make 8.
    const int rowCount = (static_cast<int>(cards.size()) + kColumns - 1) / kColumns;
    // rowTop[r] is the top pixel of row r. The extra last entry is the total height, which becomes
    // the image height.
    std::vector<int> rowTop(static_cast<std::size_t>(rowCount) + 1, 0);
    for (int row = 0; row < rowCount; ++row) {
        int tallest = 0;
        for (int k = row * kColumns;
             k < std::min((row + 1) * kColumns, static_cast<int>(cards.size())); ++k) {
            const cardart::Card& card = cards[static_cast<std::size_t>(k)];
            tallest = std::max(tallest, (card.top - card.bottom + 1) * unit);
        }
        // A row's height is the label, its tallest art, and pad above and below.
        rowTop[static_cast<std::size_t>(row) + 1] =
            rowTop[static_cast<std::size_t>(row)] + label + tallest + 2 * pad;
    }

    Image image{kColumns * cellWidth, rowTop.back(), {}};
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    image.Fill(0, 0, image.width, image.height, kBackground);

    for (std::size_t k = 0; k < cards.size(); ++k) {
        const cardart::Card& card = cards[k];
        // Column from k % kColumns, top from the row's entry in rowTop.
        const int cellX = static_cast<int>(k % kColumns) * cellWidth;
        const int cellY = rowTop[k / kColumns];
        // The label is the zero-based position k in the deck, drawn inside the pad at the cell's
        // top-left.
        DrawNumber(image, cellX + pad, cellY + pad, static_cast<int>(k), 2 * unit);
        const int cardWidth = (card.right - card.left + 1) * unit;
        // Pixel of the origin: y grows upward, so the card's top row is drawn first.
        const int originX = cellX + (cellWidth - cardWidth) / 2 - card.left * unit;
        // A dot at y is drawn at originY - y * unit, so the top row lands just below the label and
        // larger y is drawn higher.
        const int originY = cellY + pad + label + card.top * unit;
        // A red cross seven units long each way, centred on the origin. Dots are drawn after it,
        // so they cover the cross where the two overlap.
        image.Fill(originX - 3 * unit, originY, 7 * unit, unit, kOriginColour);
        image.Fill(originX, originY - 3 * unit, unit, 7 * unit, kOriginColour);
        for (const cardart::Point& p : card.points) {
            image.Fill(originX + p.x * unit, originY - p.y * unit, unit, unit, kDotColour);
        }
    }

    if (!WritePng(argv[2], image)) {
        std::fprintf(stderr, "%s: cannot write the contact sheet\n", argv[2]);
        return 1;
    }
    return 0;
}
