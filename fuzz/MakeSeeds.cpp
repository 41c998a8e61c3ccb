// Writes the seed corpus of the firmware fuzz target into the folder given as argument.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fakes/BlockFileBuilder.h"

int main(int argc, char** argv) {
    // Exactly one argument, the folder, is accepted; anything else prints the usage and exits with
    // 2, which keeps it apart from the 1 used for a failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    using B = BlockFileBuilder;
    using Marker = B::Marker;
    // Twelve builders; seeds[0] gets no calls, so its file is whatever a fresh builder writes.
    std::vector<B> seeds(12);
    seeds[1].Information("BacNet").Data(0x100, 4);
    seeds[2].Data(0x10, 20).Information("Main", Marker::Text).Data(0x100, 40).Data(0x140, 0);
    seeds[3].Information("bacnet", Marker::ReversedText).Information("Main").Data(0x1, 3);
    seeds[4].Information({{1, {1, 2, 3}}, {7, B::Name("BacNet")}, {7, B::Name("Other")}});
    seeds[5].InformationData({0, 0, 0, 7, 0, 0, 0, 100, 'B', 'a', 'c'}).Data(0x74, 2);
    seeds[6].Data(0x100, 4).Raw({1, 2, 3});
    seeds[7].Data(0x100, 4).Record(B::LeBytes(0x200), 0xFFFFFFF0u, {1, 2});
    seeds[8].InformationData({0, 0, 0, 9, 0xFF, 0xFF, 0xFF, 0xE9, 0, 0, 0, 7});
    seeds[9].Data(0x100, 600).Data(0x400, 5000).Information("BacNet").Data(0x2000, 300);
    seeds[10].Record({0x00, 0x88, 0x88, 0x88}, 3, {1, 2, 3}).Information("x");
    for (int i = 0; i < 20; ++i) {
        // Twenty pairs are added. Every third information block (i = 0, 3, 6, …) names BacNet, and
        // both Data values grow with i, starting at 0 and 0.
        seeds[11].Information(i % 3 == 0 ? "BacNet" : "Main").Data(0x10 * i, i * 7);
    }
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        // Files are named seed-0.blk to seed-11.blk. The first write that fails stops the program
        // with 1, and seeds already written stay on disk.
        const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(i) + ".blk";
        if (!seeds[i].WriteTo(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
