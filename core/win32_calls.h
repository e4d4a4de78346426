// The system calls the Win32 file services make, gathered in a table so that
// tests can make any one of them fail: the NT calls that open and rename
// relative to a folder handle, and the Win32 calls on handles and paths.
// Left out: what touches no file (turning a status into an error, comparing
// security identifiers, freeing), and the privilege check made once when the
// services are made.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <winternl.h>

#include <memory>

#include "file_services.h"

namespace tavrel {

struct Win32Calls {
  // ntdll. Information classes go as numbers: some are newer than mingw's
  // enumeration.
  NTSTATUS(NTAPI* nt_create_file)
  (PHANDLE file, ACCESS_MASK access, POBJECT_ATTRIBUTES object, PIO_STATUS_BLOCK io,
   PLARGE_INTEGER allocation, ULONG attributes, ULONG share, ULONG disposition, ULONG options,
   PVOID ea, ULONG ea_length);
  NTSTATUS(NTAPI* nt_query_information_file)
  (HANDLE file, PIO_STATUS_BLOCK io, PVOID info, ULONG length, ULONG info_class);
  NTSTATUS(NTAPI* nt_set_information_file)
  (HANDLE file, PIO_STATUS_BLOCK io, PVOID info, ULONG length, ULONG info_class);
  NTSTATUS(NTAPI* nt_query_ea_file)
  (HANDLE file, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, BOOLEAN single, PVOID list,
   ULONG list_length, PULONG index, BOOLEAN restart);
  NTSTATUS(NTAPI* nt_set_ea_file)(HANDLE file, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length);

  // Paths: only a dropped path and its folder are opened by name.
  DWORD(WINAPI* get_file_attributes)(LPCWSTR path);
  DWORD(WINAPI* get_full_path_name)(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* name);
  HANDLE(WINAPI* create_file)
  (LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
   DWORD flags, HANDLE model);
  DWORD(WINAPI* get_final_path_name)(HANDLE file, LPWSTR path, DWORD size, DWORD flags);

  // Handles.
  BOOL(WINAPI* get_file_information)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
  BOOL(WINAPI* get_file_information_ex)
  (HANDLE file, FILE_INFO_BY_HANDLE_CLASS info_class, LPVOID info, DWORD size);
  BOOL(WINAPI* set_file_information)
  (HANDLE file, FILE_INFO_BY_HANDLE_CLASS info_class, LPVOID info, DWORD size);
  DWORD(WINAPI* get_file_type)(HANDLE file);
  BOOL(WINAPI* get_file_size)(HANDLE file, PLARGE_INTEGER size);
  BOOL(WINAPI* read_file)
  (HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED at);
  BOOL(WINAPI* write_file)
  (HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED at);
  BOOL(WINAPI* flush_file_buffers)(HANDLE file);
  BOOL(WINAPI* device_io_control)
  (HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
   LPDWORD returned, LPOVERLAPPED at);
  BOOL(WINAPI* duplicate_handle)
  (HANDLE from_process, HANDLE handle, HANDLE to_process, LPHANDLE copy, DWORD access, BOOL inherit,
   DWORD options);
  BOOL(WINAPI* close_handle)(HANDLE handle);

  // Security, through the handles.
  DWORD(WINAPI* get_security_info)
  (HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID* owner, PSID* group,
   PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor);
  BOOL(WINAPI* set_kernel_object_security)
  (HANDLE handle, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR descriptor);
};

// The calls as the system makes them.
const Win32Calls& RealWin32Calls();

std::unique_ptr<FileServices> MakeWin32FileServices(const Win32Calls& calls);

}  // namespace tavrel
