// A dialog template with its items, laid out in memory as the dialog manager reads it, for
// the library's windows, which carry no resources of their own.
#pragma once

#include <windows.h>

#include <vector>

class TemplateBuilder {
public:
    // `className` null: the standard dialog class. `font` null: no DS_SETFONT, the system
    // font; otherwise the 8-point face of that name.
    TemplateBuilder(const char* title, DWORD style, DWORD extendedStyle, short cx, short cy,
                    const char* className = nullptr, const char* font = nullptr) {
        Dword(font != nullptr ? style | DS_SETFONT : style & ~static_cast<DWORD>(DS_SETFONT));
        Dword(extendedStyle);
        m_words.push_back(0);  // item count, filled in by Add
        m_words.insert(m_words.end(), {0, 0, static_cast<WORD>(cx), static_cast<WORD>(cy)});
        m_words.push_back(0);  // no menu
        if (className != nullptr) {
            Text(className);
        } else {
            m_words.push_back(0);
        }
        Text(title);
        if (font != nullptr) {
            m_words.push_back(8);
            Text(font);
        }
    }

    // An item of the predefined class `atom` (0x0080 button, 0x0081 edit, 0x0082 static,
    // 0x0085 combo box).
    void Add(WORD atom, DWORD style, short x, short y, short cx, short cy, int id,
             const char* text) {
        if (m_words.size() % 2 != 0) {
            m_words.push_back(0);  // items start on a DWORD boundary
        }
        Dword(WS_CHILD | WS_VISIBLE | style);
        Dword(0);
        m_words.insert(m_words.end(),
                       {static_cast<WORD>(x), static_cast<WORD>(y), static_cast<WORD>(cx),
                        static_cast<WORD>(cy), static_cast<WORD>(id), 0xFFFF, atom});
        Text(text);
        m_words.push_back(0);  // no creation data
        ++m_words[4];
    }

    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    void Dword(DWORD v) {
        m_words.push_back(LOWORD(v));
        m_words.push_back(HIWORD(v));
    }
    void Text(const char* s) {
        for (; *s != '\0'; ++s) {
            m_words.push_back(static_cast<unsigned char>(*s));
        }
        m_words.push_back(0);
    }

    std::vector<WORD> m_words;
};
