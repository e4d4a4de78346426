// The table of the calls the Win32 file services make, as the system makes them.
#include "win32_calls.h"

namespace tavrel {
namespace {

template <typename F>
F Lookup(HMODULE module, const char* name) {
  // Through the generic function pointer type, which converts to any other.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

const Win32Calls& RealWin32Calls() {
  // ntdll's calls are looked up (mingw links no import library for ntdll by
  // default): NtCreateFile is the only open relative to a folder handle.
  static const Win32Calls calls = [] {
    const HMODULE nt = GetModuleHandleW(L"ntdll.dll");
    Win32Calls c{};
    c.nt_create_file = Lookup<decltype(c.nt_create_file)>(nt, "NtCreateFile");
    c.nt_query_information_file =
        Lookup<decltype(c.nt_query_information_file)>(nt, "NtQueryInformationFile");
    c.nt_set_information_file =
        Lookup<decltype(c.nt_set_information_file)>(nt, "NtSetInformationFile");
    c.nt_query_ea_file = Lookup<decltype(c.nt_query_ea_file)>(nt, "NtQueryEaFile");
    c.nt_set_ea_file = Lookup<decltype(c.nt_set_ea_file)>(nt, "NtSetEaFile");
    c.get_file_attributes = &::GetFileAttributesW;
    c.get_full_path_name = &::GetFullPathNameW;
    c.create_file = &::CreateFileW;
    c.get_final_path_name = &::GetFinalPathNameByHandleW;
    c.get_file_information = &::GetFileInformationByHandle;
    c.get_file_information_ex = &::GetFileInformationByHandleEx;
    c.set_file_information = &::SetFileInformationByHandle;
    c.get_file_type = &::GetFileType;
    c.get_file_size = &::GetFileSizeEx;
    c.read_file = &::ReadFile;
    c.write_file = &::WriteFile;
    c.flush_file_buffers = &::FlushFileBuffers;
    c.device_io_control = &::DeviceIoControl;
    c.duplicate_handle = &::DuplicateHandle;
    c.close_handle = &::CloseHandle;
    c.get_security_info = &::GetSecurityInfo;
    c.set_kernel_object_security = &::SetKernelObjectSecurity;
    return c;
  }();
  return calls;
}

}  // namespace tavrel
