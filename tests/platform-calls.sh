#!/bin/sh
# POSIX and Win32 calls live in platform files only: files named by their system
# (...Posix.cpp, ...Windows.cpp, ...Linux.cpp) and the interfaces of src/platform.
# Elsewhere in src/ the system headers are refused, and so are calls of the system's
# functions (written ::name( or by a name that only the system uses), so that a reader
# finds each system's calls at a glance and the other system still builds.
#   platform-calls.sh SOURCE_DIR
set -u
src=$1/src
headers='unistd\.h|fcntl\.h|poll\.h|signal\.h|csignal|termios\.h|dirent\.h|pthread\.h|sys/[a-z_]+\.h|netinet/|arpa/|netdb\.h|libudev\.h|windows\.h|winsock2?\.h|ws2tcpip\.h|dbt\.h|setupapi\.h|hidsdi\.h|io\.h|direct\.h'
# Called as ::name( these are the system's; the distinctive ones are the system's however written.
common='open|close|read|write|send|recv|connect|bind|listen|accept|select|socket|stat|kill|signal|dup|dup2'
distinctive='pipe2?|poll|socketpair|accept4|unlink|lstat|fstat|fcntl|fchown|chown|geteuid|getegid|getpid|fork|sigaction|eventfd|isatty|[A-Z][A-Za-z]+W|CreateFile|ReadFile|WriteFile|CloseHandle|GetLastError|SetConsoleCtrlHandler|WaitForSingleObject|GetStdHandle|PeekNamedPipe|FlushFileBuffers|LocalFree|GetCurrentProcessId'
files=$(find "$src" \( -name '*.cpp' -o -name '*.h' \) | grep -vE '(Posix|Windows|Linux)\.(cpp|h)$|/src/platform/' | sort)
# shellcheck disable=SC2086  # the file names hold no blanks
found=$(grep -HnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($headers)>" $files
        grep -HnE "(^|[^A-Za-z0-9_:])::($common|$distinctive)[[:space:]]*\(|(^|[^A-Za-z0-9_.>:])($distinctive)[[:space:]]*\(" $files |
          grep -vE "^[^:]+:[0-9]+:[[:space:]]*//")
if [ -n "$found" ]; then
  echo "POSIX or Win32 outside a platform file (use src/platform, or a ...Posix/...Windows file):"
  echo "$found" | sed "s|^$1/||"
  exit 1
fi
exit 0
