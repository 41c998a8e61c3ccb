// A scripted communication library: records every call with its arguments and payload bytes
// and answers from scripts that a test fills; unscripted calls succeed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vekcommon/Crc32.h"
#include "vekcommon/VekLibrary.h"

class VekLibraryFake : public VekLibrary {
public:
    struct Call {
        std::string name;
        std::vector<long long> args;         // integer arguments in call order
        std::vector<uint8_t> payload;        // payload or data bytes
        std::string text;                    // ini path/section or progress text
        CallLimit limit = CallLimit::kNone;  // the cancel limit the call was made under
    };

    std::vector<Call> calls;

    // Scripts: each call takes the front answer, or the default when the script is empty.
    std::deque<int> openResults, connectResults, statusResults, stopResults, dataResults;
    std::deque<int32_t> statusValues;     // status read by VekRdStatus, default 3
    bool statusUnwrittenOnError = false;  // a failing VekRdStatus leaves the status as it was
    std::map<int, std::deque<int>> commandResults;  // by VekFwDownload command code
    int erasePollDefault = 1;         // command 4 answers 1 (finished) unless scripted
    std::deque<int> progressAnswers;  // answers of ZRDlgCallback code 10, default 1
    bool progressAvailable = true;    // ZRDlgProgress gives a dialog
    int connectionDialogResult = 1;
    std::function<void(ChannelSetup&)> connectionDialogEdit;  // what the operator changes
    std::function<void(ChannelSetup&)> connectEdit;           // what the library writes on connect
    ChannelSetup iniSetup;                                    // what VekRdChanSetupFromIni gives
    bool builtInEmulator = false;        // ServesBuiltInEmulator's answer (not recorded as a call)
    CallLimit limit = CallLimit::kNone;  // LimitCalls sets it; a test sets it as a cancel does
    std::vector<CallLimit> limitsSet;    // every LimitCalls, in order (not recorded as calls)
    // The digest: VekCanDigest's answer (not recorded as a call: it asks the library, not the
    // controller), the results of VekFlashDigest (default 0) and its CRCs: the front of
    // digestCrcs, else what digestOf gives for (kind, address, length), else the CRC-32 of
    // what the data calls wrote there (`written`, any kind; unwritten bytes read 0xFF, as
    // erased flash does). A result other than 0 leaves the caller's CRC untouched, as the
    // library does.
    bool canDigest = true;
    std::deque<int> digestResults;
    std::deque<uint32_t> digestCrcs;
    std::function<uint32_t(int, uint32_t, uint32_t)> digestOf;
    std::map<uint32_t, uint8_t> written;  // every byte the data calls wrote, by address
    // Called at every call, after recording it: lets a test act mid-download.
    std::function<void(const Call&)> onCall;

    static int Take(std::deque<int>& script, int fallback) {
        if (script.empty()) {
            return fallback;
        }
        const int v = script.front();
        script.pop_front();
        return v;
    }

    std::vector<Call> CallsNamed(const std::string& name) const {
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.name == name) {
                out.push_back(c);
            }
        }
        return out;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const Call& c : calls) {
            out.push_back(c.name);
        }
        return out;
    }
    // VekFwDownload calls as "cmd:payload-hex", e.g. "16:82", handy for sequence asserts.
    std::vector<std::string> Commands() const {
        std::vector<std::string> out;
        for (const Call& c : calls) {
            if (c.name != "VekFwDownload") {
                continue;
            }
            std::string s = std::to_string(c.args[0]) + ":";
            static const char* hex = "0123456789abcdef";
            for (uint8_t b : c.payload) {
                s += hex[b >> 4];
                s += hex[b & 15];
            }
            out.push_back(s);
        }
        return out;
    }

    int VekRdChanSetupFromIni(const char* iniPath, const char* section,
                              ChannelSetup& setup) override {
        Record({"VekRdChanSetupFromIni",
                {iniPath == nullptr ? 0 : 1},
                {},
                std::string(iniPath ? iniPath : "<null>") + "|" + (section ? section : "")});
        setup = iniSetup;
        return 0;
    }
    int VekWrChanSetupToIni(const char* iniPath, const char* section,
                            const ChannelSetup& setup) override {
        Record({"VekWrChanSetupToIni",
                {},
                std::vector<uint8_t>(setup.Data(), setup.Data() + 512),
                std::string(iniPath ? iniPath : "<null>") + "|" + (section ? section : "")});
        return 0;
    }
    int VekConnectionDialog(WindowHandle, ChannelSetup& setup) override {
        Record({"VekConnectionDialog", {}, {}, {}});
        if (connectionDialogEdit) {
            connectionDialogEdit(setup);
        }
        return connectionDialogResult;
    }
    int VekComOpen(VekHandle* handle, ChannelSetup& setup, int mode, WindowHandle) override {
        Record({"VekComOpen", {mode}, std::vector<uint8_t>(setup.Data(), setup.Data() + 512), {}});
        const int r = Take(openResults, 0);
        if (r == 0) {
            *handle = &m_linkToken;
        }
        return r;
    }
    int VekConnectChannel(VekHandle* handle, ChannelSetup& setup, int mode, WindowHandle) override {
        Record({"VekConnectChannel",
                {mode},
                std::vector<uint8_t>(setup.Data(), setup.Data() + 512),
                {}});
        const int r = Take(connectResults, 0);
        if (r == 0) {
            *handle = &m_linkToken;
            if (connectEdit) {
                connectEdit(setup);
            }
        }
        return r;
    }
    int VekComClose(VekHandle, int mode, WindowHandle) override {
        Record({"VekComClose", {mode}, {}, {}});
        return 0;
    }
    int VekRdStatus(VekHandle, int mode, int32_t* status) override {
        Record({"VekRdStatus", {mode}, {}, {}});
        const int r = Take(statusResults, 0);
        if (r != 0 && statusUnwrittenOnError) {
            return r;
        }
        if (statusValues.empty()) {
            *status = 3;
        } else {
            *status = statusValues.front();
            statusValues.pop_front();
        }
        return r;
    }
    int VekStop(VekHandle, int mode) override {
        Record({"VekStop", {mode}, {}, {}});
        return Take(stopResults, 0);
    }
    int VekFwDownload(VekHandle, int command, int length, const uint8_t* payload) override {
        Record({"VekFwDownload",
                {command, length, payload == nullptr ? 0 : 1},
                payload ? std::vector<uint8_t>(payload, payload + length) : std::vector<uint8_t>(),
                {}});
        const int fallback = command == 4 ? erasePollDefault : 0;
        return Take(commandResults[command], fallback);
    }
    int VekFwDownloadData(VekHandle, uint32_t address, int count, const uint8_t* data) override {
        Record({"VekFwDownloadData",
                {static_cast<long long>(address), count},
                std::vector<uint8_t>(data, data + count),
                {}});
        const int r = Take(dataResults, 0);
        if (r == 0) {
            for (int i = 0; i < count; ++i) {
                written[address + static_cast<uint32_t>(i)] = data[i];
            }
        }
        return r;
    }
    int VekFlashDigest(VekHandle, int kind, uint32_t address, uint32_t length,
                       uint32_t* crc) override {
        Record({"VekFlashDigest",
                {kind, static_cast<long long>(address), static_cast<long long>(length)},
                {},
                {}});
        const int r = Take(digestResults, 0);
        if (r != 0) {
            return r;
        }
        if (!digestCrcs.empty()) {
            *crc = digestCrcs.front();
            digestCrcs.pop_front();
        } else {
            *crc = digestOf ? digestOf(kind, address, length) : WrittenCrc(address, length);
        }
        return 0;
    }
    uint32_t WrittenCrc(uint32_t address, uint32_t length) const {
        Crc32 crc;
        for (uint32_t i = 0; i < length; ++i) {
            const auto at = written.find(address + i);
            const uint8_t byte = at != written.end() ? at->second : 0xFF;
            crc.Update(&byte, 1);
        }
        return crc.Value();
    }
    int VekCanDigest(VekHandle, bool* can) override {
        *can = canDigest;
        return 0;
    }
    std::string VekMessage(int code) override { return "library text " + std::to_string(code); }
    int VekComUnloadDrv(int mode) override {
        Record({"VekComUnloadDrv", {mode}, {}, {}});
        return 0;
    }
    int VekExitInterface() override {
        Record({"VekExitInterface", {}, {}, {}});
        return 0;
    }
    ProgressHandle ZRDlgProgress(WindowHandle, int a, int b, int c, int d) override {
        Record({"ZRDlgProgress", {a, b, c, d}, {}, {}});
        return progressAvailable ? &m_progressToken : nullptr;
    }
    int ZRDlgCallback(ProgressHandle, int code, int value, const void* data, int length) override {
        Call call{"ZRDlgCallback", {code, value, length}, {}, {}};
        if (data != nullptr && length > 0) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            call.payload.assign(bytes, bytes + length);
            if (code == 0 || code == 10) {
                call.text = static_cast<const char*>(data);
            }
        }
        Record(call);
        return code == 10 ? Take(progressAnswers, 1) : 0;
    }
    bool ServesBuiltInEmulator(const ChannelSetup&) override { return builtInEmulator; }
    void LimitCalls(CallLimit l) override {
        limit = l;
        limitsSet.push_back(l);
    }
    CallLimit CallsLimited() override { return limit; }

    // Calls named `name` as "name@limit" (0 none, 1 cancel, 2 stop), for the attempts after
    // a cancel.
    std::vector<std::string> Limits() const {
        std::vector<std::string> out;
        for (const Call& c : calls) {
            if (c.name != "ZRDlgCallback" && c.name != "ZRDlgProgress") {
                std::string name = c.name;
                if (c.name == "VekFwDownload") {
                    name += " " + std::to_string(c.args[0]);
                }
                out.push_back(name + "@" + std::to_string(static_cast<int>(c.limit)));
            }
        }
        return out;
    }

private:
    void Record(Call call) {
        call.limit = limit;
        calls.push_back(std::move(call));
        if (onCall) {
            onCall(calls.back());
        }
    }
    int m_linkToken = 0;
    int m_progressToken = 0;
};
