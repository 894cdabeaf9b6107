// A stand-in for the maker's health-interface library, for the tests of the
// ROM environment variables. It keeps variables in memory and answers the
// three entries the system calls. HEALTHSTUB_MAJOR selects the request
// entry's form: 2 takes three arguments, 3 four (the last the request size,
// which must be 520, or 0 without a request). HEALTHSTUB_NO_CLOSE leaves out
// "qvCloseRequest".
//
// The healthstub_* entries let a test set variables and behaviour and look
// at what the system asked for.
#include <cstring>

namespace {

const char kDevicePath[] = "/dev/tvkhealth/crom";
const int kHandle = 7;
const int kMaxVariables = 8;
const int kBytes = 256;

#pragma pack(push, 1)
struct Request
{
    char name[256];
    unsigned int reserved;
    int length;
    unsigned char data[256];
};
#pragma pack(pop)

struct Variable
{
    char name[256];
    unsigned char data[kBytes];
    int length;
    bool used;
};

struct State
{
    Variable variables[kMaxVariables];
    bool echo;              // reads answer with the length asked for
    bool failOpen;
    int forcedLength;       // when not -1000, every read reports this length
    int openCount;
    int closeCount;
    int readCount;
    int writeCount;
    unsigned int lastSize;  // request size of the last four-argument call
    int lastMode;
};

State g_state;

void Reset()
{
    std::memset(&g_state, 0, sizeof g_state);
    g_state.forcedLength = -1000;
    g_state.lastSize = 0xFFFFFFFFu;
}

struct Init
{
    Init() { Reset(); }
} g_init;

Variable* Find(const char* name)
{
    for (Variable& v : g_state.variables) {
        if (v.used && std::strncmp(v.name, name, sizeof v.name) == 0) {
            return &v;
        }
    }
    return nullptr;
}

Variable* FindOrAdd(const char* name)
{
    Variable* v = Find(name);
    if (v != nullptr) {
        return v;
    }
    for (Variable& free : g_state.variables) {
        if (!free.used) {
            std::memset(&free, 0, sizeof free);
            std::strncpy(free.name, name, sizeof free.name - 1);
            free.used = true;
            return &free;
        }
    }
    return nullptr;
}

int Handle(unsigned int handle, unsigned int code, void* argument)
{
    if (handle != static_cast<unsigned int>(kHandle) || argument == nullptr) {
        return -1;
    }
    Request* request = static_cast<Request*>(argument);
    char name[257];
    std::memcpy(name, request->name, 256);
    name[256] = '\0';
    if (code == 1) {
        ++g_state.readCount;
        Variable* v = Find(name);
        if (v == nullptr) {
            return -1;
        }
        std::memcpy(request->data, v->data, static_cast<std::size_t>(v->length));
        if (g_state.forcedLength != -1000) {
            request->length = g_state.forcedLength;
        } else if (!g_state.echo) {
            request->length = v->length;
        }
        return 0;
    }
    if (code == 2) {
        ++g_state.writeCount;
        if (request->length < 0 || request->length > kBytes) {
            return -1;
        }
        Variable* v = FindOrAdd(name);
        if (v == nullptr) {
            return -1;
        }
        std::memset(v->data, 0, sizeof v->data);
        std::memcpy(v->data, request->data, static_cast<std::size_t>(request->length));
        v->length = request->length;
        return 0;
    }
    return -1;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int qvOpenRequest(const char* path, int mode)
{
    ++g_state.openCount;
    g_state.lastMode = mode;
    if (g_state.failOpen || path == nullptr || std::strcmp(path, kDevicePath) != 0) {
        return -1;
    }
    return kHandle;
}

#ifndef HEALTHSTUB_NO_CLOSE
__attribute__((visibility("default"))) int qvCloseRequest(unsigned int)
{
    ++g_state.closeCount;
    return 0;
}
#endif

#if HEALTHSTUB_MAJOR >= 3
__attribute__((visibility("default"))) int qvIoctlRequest(unsigned int handle, unsigned int code, void* request,
                                                          unsigned int size)
{
    g_state.lastSize = size;
    if (size != (request != nullptr ? sizeof(Request) : 0u)) {
        return -2;
    }
    return Handle(handle, code, request);
}
#else
__attribute__((visibility("default"))) int qvIoctlRequest(unsigned int handle, unsigned int code, void* request)
{
    return Handle(handle, code, request);
}
#endif

__attribute__((visibility("default"))) void healthstub_reset()
{
    Reset();
}

__attribute__((visibility("default"))) void healthstub_set_variable(const char* name, const unsigned char* data,
                                                                    int length)
{
    Variable* v = FindOrAdd(name);
    if (v != nullptr && length >= 0 && length <= kBytes) {
        std::memcpy(v->data, data, static_cast<std::size_t>(length));
        v->length = length;
    }
}

// The variable's length (its bytes into `data`, which holds 256), or -1.
__attribute__((visibility("default"))) int healthstub_get_variable(const char* name, unsigned char* data)
{
    Variable* v = Find(name);
    if (v == nullptr) {
        return -1;
    }
    std::memcpy(data, v->data, kBytes);
    return v->length;
}

__attribute__((visibility("default"))) void healthstub_set_echo(int echo)
{
    g_state.echo = echo != 0;
}

__attribute__((visibility("default"))) void healthstub_set_fail_open(int fail)
{
    g_state.failOpen = fail != 0;
}

__attribute__((visibility("default"))) void healthstub_force_length(int length)
{
    g_state.forcedLength = length;
}

// 0 opens, 1 closes, 2 reads, 3 writes, 4 last request size, 5 last open mode.
__attribute__((visibility("default"))) long long healthstub_counter(int which)
{
    switch (which) {
    case 0: return g_state.openCount;
    case 1: return g_state.closeCount;
    case 2: return g_state.readCount;
    case 3: return g_state.writeCount;
    case 4: return g_state.lastSize;
    case 5: return g_state.lastMode;
    default: return -1;
    }
}

} // extern "C"
