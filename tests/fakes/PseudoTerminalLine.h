// A serial line between two programs of this machine: two pseudo-terminals whose master
// ends a relay thread joins, so one program opens the first slave device as its port and
// the other the second. The relay can damage what it carries, within bounds: each chunk it
// passes (a frame, mostly) loses, doubles or flips one byte with the given chance, at most
// `maxDamage` times in all, so retransmissions always get through in the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

// What the relay does to the chunks it passes: these chances each, at most one damage a
// chunk, at most `maxDamage` in all.
struct LineNoise {
    double flip = 0;
    double drop = 0;
    double duplicate = 0;
    uint32_t maxDamage = 0;
    uint32_t seed = 1;
};

class PseudoTerminalLine {
public:
    explicit PseudoTerminalLine(const LineNoise& noise = LineNoise())
        : m_noise(noise), m_random(noise.seed) {
        termios raw{};
        cfmakeraw(&raw);
        char name[2][128] = {};
        for (int i = 0; i < 2; ++i) {
            if (openpty(&m_master[i], &m_slave[i], name[i], &raw, nullptr) != 0) {
                return;
            }
            m_device[i] = name[i];
            // A relay that cannot pass bytes on (nobody reads that end) drops them instead
            // of stalling.
            fcntl(m_master[i], F_SETFL, fcntl(m_master[i], F_GETFL) | O_NONBLOCK);
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~PseudoTerminalLine() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (int i = 0; i < 2; ++i) {
            if (m_master[i] >= 0) {
                close(m_master[i]);
            }
            if (m_slave[i] >= 0) {
                close(m_slave[i]);
            }
        }
    }
    PseudoTerminalLine(const PseudoTerminalLine&) = delete;
    PseudoTerminalLine& operator=(const PseudoTerminalLine&) = delete;

    bool Ready() const { return m_thread.joinable(); }
    // The slave devices: one for each end of the line.
    const std::string& First() const { return m_device[0]; }
    const std::string& Second() const { return m_device[1]; }
    uint32_t Damaged() const { return m_damaged.load(); }

private:
    void Run() {
        std::vector<uint8_t> buffer(4096);
        while (!m_stop) {
            pollfd p[2] = {{m_master[0], POLLIN, 0}, {m_master[1], POLLIN, 0}};
            if (poll(p, 2, 20) <= 0) {
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                if ((p[i].revents & POLLIN) == 0) {
                    continue;
                }
                const ssize_t n = read(m_master[i], buffer.data(), buffer.size());
                if (n <= 0) {
                    continue;
                }
                std::vector<uint8_t> chunk(buffer.begin(), buffer.begin() + n);
                Damage(chunk);
                WriteAll(m_master[1 - i], chunk);
            }
        }
    }

    void Damage(std::vector<uint8_t>& chunk) {
        if (m_damaged.load() >= m_noise.maxDamage || chunk.empty()) {
            return;
        }
        const double roll = std::uniform_real_distribution<double>(0, 1)(m_random);
        const std::size_t at =
            std::uniform_int_distribution<std::size_t>(0, chunk.size() - 1)(m_random);
        const auto offset = static_cast<std::ptrdiff_t>(at);
        if (roll < m_noise.flip) {
            chunk[at] ^= static_cast<uint8_t>(1 + m_random() % 255);
        } else if (roll < m_noise.flip + m_noise.drop) {
            chunk.erase(chunk.begin() + offset);
        } else if (roll < m_noise.flip + m_noise.drop + m_noise.duplicate) {
            chunk.insert(chunk.begin() + offset, chunk[at]);
        } else {
            return;
        }
        ++m_damaged;
    }

    static void WriteAll(int fd, const std::vector<uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

    LineNoise m_noise;
    std::mt19937 m_random;
    int m_master[2] = {-1, -1};
    int m_slave[2] = {-1, -1};
    std::string m_device[2];
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_damaged{0};
    std::thread m_thread;
};
