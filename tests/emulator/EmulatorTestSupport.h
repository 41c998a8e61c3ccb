// Helpers of the emulator tests: the clock fake that only moves when the emulator sleeps or
// the test says so, and a scratch folder for record files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/VekEmulator.h"
#include "tests/fakes/ClockSourceFake.h"
#include "vekcommon/Crc32.h"

class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path() /
                 ("vek-" + std::string(info->test_suite_name()) + "-" + info->name());
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir() { std::filesystem::remove_all(m_path); }
    std::string Path(const std::string& name = "") const {
        return name.empty() ? m_path.string() : (m_path / name).string();
    }

private:
    std::filesystem::path m_path;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) {
        out.push_back(line);
    }
    return out;
}

// The CRC-32 of [address, address + length) of an image, built from its written runs with
// 0xFF for every byte not written: what a digest of that range must answer.
inline uint32_t ImageCrc(const vekemu::FlashImage& image, uint32_t address, uint32_t length) {
    std::vector<uint8_t> bytes(length, 0xFF);
    for (const auto& [at, run] : image.Runs()) {
        for (std::size_t i = 0; i < run.size(); ++i) {
            const uint64_t a = static_cast<uint64_t>(at) + i;
            if (a >= address && a < static_cast<uint64_t>(address) + length) {
                bytes[a - address] = run[i];
            }
        }
    }
    return Crc32Of(bytes.data(), bytes.size());
}
