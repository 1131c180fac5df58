// Pieces of the C++ runtime a shipped program replaces with smaller ones of
// its own, linked into the program only (tests keep the library's). Nothing
// in the program throws: where the library would throw an exception that
// nobody catches, which ends the process through std::terminate and abort,
// these end it with abort at once. Without them the static runtime brings
// in its exception objects, a second string implementation for their
// messages and the demangler of its verbose terminate handler.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

void* operator new(std::size_t size)
{
    // The library's operator new throws std::bad_alloc, which ends the program.
    if (void* block = std::malloc(size ? size : 1)) return block;
    std::abort();
}

void* operator new[](std::size_t size) { return operator new(size); }
// The library's nothrow forms catch the bad_alloc of the throwing ones, and
// their catch brings the exception runtime (with the thread support it needs,
// which calls functions Windows XP lacks). std::stable_sort's buffer comes
// from here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace std {

// Called by the library's inline code (containers, strings) on misuse or an
// impossible size.
void __throw_bad_alloc() { abort(); }
void __throw_bad_array_new_length() { abort(); }
void __throw_length_error(const char*) { abort(); }
void __throw_logic_error(const char*) { abort(); }
void __throw_out_of_range(const char*) { abort(); }
void __throw_out_of_range_fmt(const char*, ...) { abort(); }

} // namespace std

namespace __gnu_cxx {

// What std::terminate calls: the library's prints the uncaught exception's
// demangled type to a console a windowed program does not have.
void __verbose_terminate_handler() { std::abort(); }

} // namespace __gnu_cxx

// The library's strings are instantiated in the program, member by member as
// used (C++20), except the one member newer libraries declare instantiated in
// the library for every standard. Taken from there it brings the library's
// whole compiled string class, built with exceptions, and with it the
// unwinder and everything exceptions need. An explicit instantiation here,
// compiled like the rest of the program, satisfies the declaration instead.
#if defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE >= 13 && _GLIBCXX_USE_CXX11_ABI
template void std::string::_M_replace_cold(char*, size_type, const char*, const size_type, const size_type);
template void std::wstring::_M_replace_cold(wchar_t*, size_type, const wchar_t*, const size_type, const size_type);
#endif

// Run by the start-up code before anything else: it patches the addresses of
// data the program imports from a DLL without declaring it imported
// ("pseudo relocations"), and with it come its section walker and its error
// printer. This program declares all it imports, so its list is empty; one
// that is not would be left unpatched here, and stops at once instead.
extern "C" char __RUNTIME_PSEUDO_RELOC_LIST__[];
extern "C" char __RUNTIME_PSEUDO_RELOC_LIST_END__[];

extern "C" void _pei386_runtime_relocator()
{
    auto start = reinterpret_cast<std::uintptr_t>(__RUNTIME_PSEUDO_RELOC_LIST__);
    auto end = reinterpret_cast<std::uintptr_t>(__RUNTIME_PSEUDO_RELOC_LIST_END__);
    // Distinct symbols: the compiler may take them for distinct addresses.
    asm volatile("" : "+r"(start), "+r"(end));
    if (start != end) std::abort();
}
