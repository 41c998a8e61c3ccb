// The platform's text comparison, for switches and paths.
#pragma once

// Case-insensitive comparison of two NUL-terminated texts as the platform's multi-byte text
// (ASCII letters only in the native build); 0 when equal. Implemented once per platform.
int CompareTextNoCase(const char* a, const char* b);
