#include "cli/CommandLine.h"

#include <cstring>

#include "app/FileRunJournal.h"

bool IsProgramSwitch(const char* name) {
    // A fresh parser changes some field for exactly the switches it knows, so the switch
    // names and their case rules stay the parser's own.
    CommandLineOptions probe;
    probe.ParseParam(name, true, false);
    const CommandLineOptions fresh;
    return probe.m_bBoot != fresh.m_bBoot || probe.m_bFwFlashcard != fresh.m_bFwFlashcard ||
           probe.m_bMultiFlashcard != fresh.m_bMultiFlashcard || probe.m_bNoGui != fresh.m_bNoGui ||
           probe.m_bNoBar != fresh.m_bNoBar || probe.m_bWantFile != fresh.m_bWantFile ||
           probe.m_bWantChannelIni != fresh.m_bWantChannelIni ||
           probe.m_bWantChannelSection != fresh.m_bWantChannelSection ||
           probe.m_bWantLog != fresh.m_bWantLog || probe.m_bUsage != fresh.m_bUsage ||
           probe.m_bVerify != fresh.m_bVerify;
}

void ParseKestrelCommandLine(KestrelCommandLine& line, const std::vector<const char*>& args) {
    line.arguments = JoinArguments(args);
    // kestrel's own options are taken out first; the rest reach the parser in their order,
    // and the last of them is the one a plain command-file argument may be.
    std::vector<const char*> rest;
    bool verify = false;
    for (const char* arg : args) {
        if (arg == nullptr) {
            continue;
        }
        if (std::strcmp(arg, "--help") == 0) {
            line.help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            line.version = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            line.json = true;
        } else if (std::strcmp(arg, "--no-progress") == 0) {
            line.noProgress = true;
        } else if (std::strcmp(arg, "--verify") == 0) {
            verify = true;
        } else {
            if (arg[0] == '-' && !IsProgramSwitch(arg + 1) && line.unknownOption.empty()) {
                line.unknownOption = arg;
            }
            rest.push_back(arg);
        }
    }
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char* arg = rest[i];
        const bool isSwitch = arg[0] == '-' || (arg[0] == '/' && IsProgramSwitch(arg + 1));
        line.options.ParseParam(isSwitch ? arg + 1 : arg, isSwitch, i + 1 == rest.size());
    }
    if (verify) {
        line.options.m_bVerify = true;
    }
    if (line.options.m_bNoBar) {
        line.noProgress = true;
    }
}
