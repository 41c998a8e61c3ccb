// Writes a block file built with the C++ tests' BlockFileBuilder and prints the offset of
// each information record, one a line; builders_agree.py builds the same file with the
// end-to-end suites' builder and reads it with their reader.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/fakes/BlockFileBuilder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrel_block_file_dump FILE\n");
        return 2;
    }
    using Builder = BlockFileBuilder;
    Builder file;
    std::vector<uint32_t> informationOffsets;

    informationOffsets.push_back(file.Offset());
    file.Information({{7, Builder::Name("VEK-CPU")}, {1, Builder::Name("2.07")}});
    file.Data(0x10000, Builder::Counting(300, 1)).Data(0x1012C, Builder::Bytes{});

    informationOffsets.push_back(file.Offset());
    file.Information({{7, Builder::Name("BacNet")}, {1, Builder::Name("1.12")}});
    file.Data(0x400000, Builder::Counting(33, 200));

    // The two text markers, which the suites' builder does not write.
    informationOffsets.push_back(file.Offset());
    file.Information("bacnet", Builder::Marker::Text);
    file.Data(0x500000, Builder::Counting(5, 7));

    informationOffsets.push_back(file.Offset());
    file.Information("VEK-IO", Builder::Marker::ReversedText);
    file.Data(0x20000, Builder::Counting(16, 9));

    if (!file.WriteTo(argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    for (uint32_t offset : informationOffsets) {
        std::printf("%u\n", static_cast<unsigned>(offset));
    }
    return 0;
}
