// vek-emulator: an emulated VEK controller on a UDP port, for the library's UDP channel, or
// on a serial device (--serial) for its serial channel. Prints "vek-emulator listening on
// ADDRESS:PORT" (or "vek-emulator serving DEVICE at RATE baud") once it is ready; stops on
// SIGINT or SIGTERM or after the idle timeout, then prints its counters.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kestrel_version.h"
#include "emulator/EmulatorServer.h"
#include "emulator/LineTiming.h"
#include "emulator/SerialServer.h"
#include "emulator/VekEmulator.h"
#include "vekcommon/DottedAddress.h"
#include "vekcommon/NumberText.h"
#include "vekcommon/SerialPort.h"

namespace {

// Set by OnSignal and polled by the server's Run loop, which returns once it reads true; atomic
// because the handler can fire at any point while Run is working.
std::atomic<bool> g_stop{false};

// Only stores the flag, leaving all real work to the code after Run returns; C linkage is what
// std::signal takes as a handler.
extern "C" void OnSignal(int) {
    g_stop.store(true);
}

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: vek-emulator [--address A.B.C.D] [--port N] [--serial DEVICE] "
                 "[--baud N] [--inflate 0|1] [--line-timing 0|1] [--latency-us N] "
                 "[--flash-read-rate N] [--idle-ms N] [emulator options]\n"
                 "       vek-emulator --help | --version\n"
                 "  --address A.B.C.D  address to listen on (default 127.0.0.1)\n"
                 "  --port N           UDP port (default 0: a free one, printed)\n"
                 "  --serial DEVICE    serve on this serial device instead of UDP\n"
                 "  --baud N           the controller's configured line speed (default 9600)\n"
                 "  --inflate 0|1      serial: 1 takes deflated data chunks, 0 only plain\n"
                 "                     ones (default 1)\n"
                 "  --line-timing 0|1  1: answers take the time of a serial wire at the line\n"
                 "                     speed, on either transport (default 0)\n"
                 "  --latency-us N     answer latency with line timing (default 1000)\n"
                 "  --flash-read-rate N  bytes a second a flash digest reads with line timing\n"
                 "                     (default 1000000)\n"
                 "  --no-digest        the same as --no-digest 1\n"
                 "  --idle-ms N        stop after N ms without a request (default 0: never)\n");
    // Follows the fixed options with each entry of EmulatorOptions(), its name padded to 20
    // columns so the help texts line up.
    for (const vekemu::EmulatorOption& o : vekemu::EmulatorOptions()) {
        std::fprintf(out, "  --%-20s %s\n", o.name, o.help);
    }
}

// Writes the image files and prints the counters; the exit code.
int Finish(vekemu::VekEmulator& emulator, uint64_t requests, uint64_t replays, uint64_t dropped) {
    // The images are written before the counters are printed, so a stop always tries to save flash
    // contents; the counters are printed even when writing failed, and the exit code is 1 if
    // either the images or the transcript records failed.
    const bool imagesOk = emulator.WriteImages() && !emulator.RecordsFailed();
    std::printf("vek-emulator stopped: requests %llu replays %llu dropped %llu\n",
                static_cast<unsigned long long>(requests), static_cast<unsigned long long>(replays),
                static_cast<unsigned long long>(dropped));
    if (!imagesOk) {
        std::fprintf(stderr,
                     "vek-emulator: the transcript or a flash image could not be written\n");
        return 1;
    }
    return 0;
}

// A null `timing` serves answers without line timing; the port is opened before the signal
// handlers are installed, so an open failure returns 1 with default signal handling still in
// place.
int ServeSerial(vekemu::VekEmulator& emulator, const std::string& device, uint32_t baud,
                const vekemu::LineTiming* timing, bool inflates, uint32_t idleMs) {
    std::string error;
    std::unique_ptr<vekcommon::SerialPort> port = vekcommon::OpenSerialPort(device, baud, error);
    if (port == nullptr) {
        std::fprintf(stderr, "vek-emulator: cannot open %s: %s\n", device.c_str(), error.c_str());
        return 1;
    }
    vekemu::SerialServer server(emulator, *port, baud, timing);
    server.SetInflates(inflates);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("vek-emulator serving %s at %u baud\n", device.c_str(),
                static_cast<unsigned>(baud));
    // stdout may be a pipe and so fully buffered; without the flush a process waiting for the
    // ready line could wait until exit.
    std::fflush(stdout);
    server.Run(g_stop, idleMs);
    const vekemu::SerialServer::Counters& c = server.Stats();
    return Finish(emulator, c.requests, c.replays, c.dropped);
}

}  // namespace

// Exit codes: 0 for help, version or a normal stop with images written; 2 for a bad argument; 1
// for a setup or write failure.
int main(int argc, char** argv) {
    uint32_t address = 0x7F000001;
    // 0 asks Listen for a free port, which is printed from server.Port() once bound.
    long long port = 0;
    long long idleMs = 0;
    std::string serialDevice;
    long long baud = 9600;
    long long lineTiming = 0;
    long long inflate = 1;
    long long latencyUs = 1000;
    long long flashReadRate = vekemu::LineTiming::kDefaultFlashReadRate;
    vekemu::EmulatorConfig config;
    // Options are read left to right, so a repeated option keeps its last value; --help or
    // --version exits at once, but only after the arguments before it passed.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("vek-emulator %s\n", KESTREL_VERSION_TEXT);
            return 0;
        }
        if (arg.compare(0, 2, "--") != 0) {
            std::fprintf(stderr, "vek-emulator: unexpected argument '%s'\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
        // Both "--port=5000" and "--port 5000" give name "port" and value "5000"; only no-digest
        // may appear without a value.
        std::string name = arg.substr(2);
        std::string value;
        const std::size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else if (name == "no-digest") {
            // A switch: alone it plays a controller without the digest.
            value = "1";
        } else if (i + 1 < argc) {
            // The next argument is taken as the value even if it starts with "--": "--serial
            // --baud" names the device "--baud".
            value = argv[++i];
        } else {
            std::fprintf(stderr, "vek-emulator: option --%s needs a value\n", name.c_str());
            return 2;
        }
        // The error text is prepared for every option but printed only when `ok` is false; for
        // options handled by ApplyEmulatorOption that call fills `error` itself.
        bool ok = true;
        std::string error;
        if (name == "address") {
            ok = vekcommon::ParseDottedAddress(value, address);
            error = "address '" + value + "' is not valid";
        } else if (name == "port") {
            ok = vekcommon::ParseBoundedInteger(value, 0, 65535, port,
                                                vekcommon::NumberForm::kDigits);
            error = "port '" + value + "' is not valid";
        } else if (name == "serial") {
            serialDevice = value;
            ok = !value.empty();
            error = "a serial device must be named";
        } else if (name == "baud") {
            // Checked in UDP mode too, because the rate also drives the line timing there.
            ok = vekcommon::ParseBoundedInteger(value, 1, 0x7FFFFFFF, baud,
                                                vekcommon::NumberForm::kDigits) &&
                 vekcommon::SerialRateSupported(static_cast<uint32_t>(baud));
            error = "baud rate '" + value + "' is not valid";
        } else if (name == "line-timing") {
            ok = vekcommon::ParseBoundedInteger(value, 0, 1, lineTiming,
                                                vekcommon::NumberForm::kDigits);
            error = "line timing '" + value + "' is not valid (0 or 1)";
        } else if (name == "inflate") {
            ok = vekcommon::ParseBoundedInteger(value, 0, 1, inflate,
                                                vekcommon::NumberForm::kDigits);
            error = "inflate '" + value + "' is not valid (0 or 1)";
        } else if (name == "latency-us") {
            ok = vekcommon::ParseBoundedInteger(value, 0, 60000000, latencyUs,
                                                vekcommon::NumberForm::kDigits);
            error = "latency '" + value + "' is not valid";
        } else if (name == "flash-read-rate") {
            // Every numeric range here fits in uint32_t, so the casts when building the timing and
            // calling Run do not truncate.
            ok = vekcommon::ParseBoundedInteger(value, 1, 0xFFFFFFFFll, flashReadRate,
                                                vekcommon::NumberForm::kDigits);
            error = "flash read rate '" + value + "' is not valid";
        } else if (name == "idle-ms") {
            ok = vekcommon::ParseBoundedInteger(value, 0, 0xFFFFFFFFll, idleMs,
                                                vekcommon::NumberForm::kDigits);
            error = "idle time '" + value + "' is not valid";
        } else {
            ok = vekemu::ApplyEmulatorOption(config, name, value, error);
        }
        if (!ok) {
            std::fprintf(stderr, "vek-emulator: %s\n", error.c_str());
            return 2;
        }
    }

    // Built only after all options parsed; a transcript that cannot be opened already shows in
    // RecordsFailed, so the program exits 1 before serving anything.
    vekemu::VekEmulator emulator(config);
    if (emulator.RecordsFailed()) {
        std::fprintf(stderr, "vek-emulator: cannot write the transcript %s\n",
                     config.transcriptPath.c_str());
        return 1;
    }
    // Built in both modes but handed on only when --line-timing is 1.
    const vekemu::LineTiming timing(static_cast<uint32_t>(baud), static_cast<uint32_t>(latencyUs),
                                    static_cast<uint32_t>(flashReadRate));
    // A serial device takes the place of UDP entirely: --address and --port are then ignored.
    if (!serialDevice.empty()) {
        return ServeSerial(emulator, serialDevice, static_cast<uint32_t>(baud),
                           lineTiming != 0 ? &timing : nullptr, inflate != 0,
                           static_cast<uint32_t>(idleMs));
    }
    vekemu::EmulatorServer server(emulator);
    if (lineTiming != 0) {
        server.SetLineTiming(timing);
    }
    std::string error;
    // The cast cannot lose bits since --port was limited to 0..65535.
    if (!server.Listen(address, static_cast<uint16_t>(port), error)) {
        std::fprintf(stderr, "vek-emulator: %s\n", error.c_str());
        return 1;
    }
    // Installed only once listening succeeded, so a bind failure exits with default signal
    // handling.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("vek-emulator listening on %s:%u\n", vekcommon::DottedAddress(address).c_str(),
                static_cast<unsigned>(server.Port()));
    std::fflush(stdout);

    // Returns when a signal set g_stop or after idleMs without a request; 0 means never time out.
    server.Run(g_stop, static_cast<uint32_t>(idleMs));
    const vekemu::EmulatorServer::Counters& c = server.Stats();
    return Finish(emulator, c.requests, c.replays, c.dropped);
}
