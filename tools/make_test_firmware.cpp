// Writes a firmware file for tests and demonstrations: records of every kind, scrambled with
// this project's own keys (those of the simulated controller's boot loader), the information
// record last.
//
//   kx_make_test_firmware [--family C] [--device NAME] [--date TEXT] [--version D.DD]
//                         [--records N] [--seed N] OUT.hex
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "sim/boot_loader.h"

int main(int argc, char** argv) {
    kx::sim::TestFirmwareRecipe recipe;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--family" && hasValue) {
            recipe.family = argv[++i][0];
        } else if (a == "--device" && hasValue) {
            recipe.device = argv[++i];
        } else if (a == "--date" && hasValue) {
            recipe.date = argv[++i];
        } else if (a == "--version" && hasValue) {
            recipe.version = argv[++i];
        } else if (a == "--records" && hasValue) {
            recipe.records = std::atoi(argv[++i]);
        } else if (a == "--seed" && hasValue) {
            recipe.seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            out.clear();
            break;
        }
    }
    if (out.empty() || kx::sim::loaderFamily(recipe.family) == nullptr || recipe.records < 0) {
        std::cerr << "usage: kx_make_test_firmware [--family R|E|S|L|O|G|N] [--device NAME]\n"
                     "       [--date TEXT] [--version D.DD] [--records N] [--seed N] OUT.hex\n";
        return 1;
    }
    const auto file = kx::sim::buildTestFirmware(recipe);
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(file.bytes().data()),
            static_cast<std::streamsize>(file.bytes().size()));
    if (!f) {
        std::cerr << "kx_make_test_firmware: cannot write " << out << "\n";
        return 3;
    }
    std::cout << out << ": " << file.records().size() << " records, " << file.bytes().size()
              << " bytes\n";
    return 0;
}
