// hold_file NAME: opens the file NAME as an editor or a spreadsheet does on
// Windows, letting others read it but not write it, says "holding" and keeps
// it so until its input ends. The Windows check runs it beside dpx.exe.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: hold_file NAME\n", stderr);
        return 2;
    }
    const HANDLE h = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_file: cannot open the file (error %lu)\n", ::GetLastError());
        return 1;
    }
    std::puts("holding");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    ::CloseHandle(h);
    return 0;
}
