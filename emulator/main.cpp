// vek-emulator: an emulated VEK controller on a UDP port, for the library's UDP channel.
// Prints "vek-emulator listening on ADDRESS:PORT" once it listens; stops on SIGINT or
// SIGTERM or after the idle timeout, then prints its counters.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emulator/EmulatorServer.h"
#include "emulator/VekEmulator.h"
#include "vekcommon/DottedAddress.h"
#include "vekcommon/NumberText.h"

namespace {

std::atomic<bool> g_stop{false};

extern "C" void OnSignal(int) {
    g_stop.store(true);
}

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: vek-emulator [--address A.B.C.D] [--port N] [--idle-ms N] "
                 "[emulator options]\n"
                 "  --address A.B.C.D  address to listen on (default 127.0.0.1)\n"
                 "  --port N           UDP port (default 0: a free one, printed)\n"
                 "  --idle-ms N        stop after N ms without a request (default 0: never)\n");
    for (const EmulatorOption& o : EmulatorOptions()) {
        std::fprintf(out, "  --%-20s %s\n", o.name, o.help);
    }
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t address = 0x7F000001;
    long long port = 0;
    long long idleMs = 0;
    EmulatorConfig config;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        if (arg.compare(0, 2, "--") != 0) {
            std::fprintf(stderr, "vek-emulator: unexpected argument '%s'\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
        std::string name = arg.substr(2);
        std::string value;
        const std::size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            std::fprintf(stderr, "vek-emulator: option --%s needs a value\n", name.c_str());
            return 2;
        }
        bool ok = true;
        std::string error;
        if (name == "address") {
            ok = ParseDottedAddress(value, address);
            error = "address '" + value + "' is not valid";
        } else if (name == "port") {
            ok = ParseBoundedInteger(value, 0, 65535, port, NumberForm::kDigits);
            error = "port '" + value + "' is not valid";
        } else if (name == "idle-ms") {
            ok = ParseBoundedInteger(value, 0, 0xFFFFFFFFll, idleMs, NumberForm::kDigits);
            error = "idle time '" + value + "' is not valid";
        } else {
            ok = ApplyEmulatorOption(config, name, value, error);
        }
        if (!ok) {
            std::fprintf(stderr, "vek-emulator: %s\n", error.c_str());
            return 2;
        }
    }

    VekEmulator emulator(config);
    if (emulator.RecordsFailed()) {
        std::fprintf(stderr, "vek-emulator: cannot write the transcript %s\n",
                     config.transcriptPath.c_str());
        return 1;
    }
    EmulatorServer server(emulator);
    std::string error;
    if (!server.Listen(address, static_cast<uint16_t>(port), error)) {
        std::fprintf(stderr, "vek-emulator: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("vek-emulator listening on %s:%u\n", DottedAddress(address).c_str(),
                static_cast<unsigned>(server.Port()));
    std::fflush(stdout);

    server.Run(g_stop, static_cast<uint32_t>(idleMs));

    const bool imagesOk = emulator.WriteImages() && !emulator.RecordsFailed();
    const EmulatorServer::Counters& c = server.Stats();
    std::printf("vek-emulator stopped: requests %llu replays %llu dropped %llu\n",
                static_cast<unsigned long long>(c.requests),
                static_cast<unsigned long long>(c.replays),
                static_cast<unsigned long long>(c.dropped));
    if (!imagesOk) {
        std::fprintf(stderr,
                     "vek-emulator: the transcript or a flash image could not be written\n");
        return 1;
    }
    return 0;
}
