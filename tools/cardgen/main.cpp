// cardgen: derives the saver's figure table from the card art.
//
//   cardgen <card directory> <output .cpp>
//
// Reads every card file of the directory in name order, checks each one, and writes the table.
// A problem stops it with "file:line: message" and exit status 1, leaving the output untouched.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "card_art.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cardgen <card directory> <output .cpp>\n");
        return 2;
    }
    std::vector<cardart::Card> cards;
    std::string error;
    if (!cardart::LoadDeck(argv[1], cards, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string source = cardart::FigureTableSource(cards);
    const std::filesystem::path output(argv[2]);
    std::error_code ec;
    if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path(), ec);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << source;
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write the figure table\n", argv[2]);
        return 1;
    }
    return 0;
}
