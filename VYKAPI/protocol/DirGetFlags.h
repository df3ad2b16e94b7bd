#pragma once

#include <cstdint>

namespace VYKAPI {

// The get flags of a directory request: they select what each returned entity
// carries, and the reply echoes the flags that govern its entities.
namespace DirGetFlags {

constexpr uint32_t kDirectories = 0x1;    // directory entries wanted
constexpr uint32_t kServices = 0x2;       // service entries wanted
constexpr uint32_t kDirectoriesAlt = 0x4; // directory entries wanted (second bit of that meaning)
constexpr uint32_t kTypes = 0x10;         // each entity starts with 'D' or 'S'
constexpr uint32_t kDisplayName = 0x20;
constexpr uint32_t kNumber40 = 0x40;
constexpr uint32_t kNumber80 = 0x80;
constexpr uint32_t kNumber100 = 0x100;
constexpr uint32_t kDataObjectTypes = 0x200;
constexpr uint32_t kDataObjectData = 0x400;
constexpr uint32_t kDataObjects = 0x800;
constexpr uint32_t kPermissions = 0x1000;
constexpr uint32_t kNumber2000 = 0x2000;
constexpr uint32_t kPair4000 = 0x4000;
constexpr uint32_t kPair8000 = 0x8000;
constexpr uint32_t kDirPath = 0x00010000;
constexpr uint32_t kDirName = 0x00020000;
constexpr uint32_t kDirFlag = 0x00040000;
constexpr uint32_t kServicePath = 0x01000000;
constexpr uint32_t kServiceName = 0x02000000;
constexpr uint32_t kServiceAddress = 0x04000000;

constexpr uint32_t kAnyDirectories = kDirectories | kDirectoriesAlt;
// What a request built on its own asks for.
constexpr uint32_t kDefault = 0x06020837;
// What the utility's lookup asks for: both kinds of entry, display names, service
// names and addresses.
constexpr uint32_t kUtilityLookup =
    kDirectories | kServices | kDisplayName | kServiceName | kServiceAddress;
static_assert(kUtilityLookup == 0x06000023, "the utility's get flags on the wire");

// The flags as sent: a request for both kinds of entry needs the type byte to tell
// them apart, so it is added.
constexpr uint32_t ForWire(uint32_t flags) {
    return ((flags & kServices) && (flags & kAnyDirectories)) ? (flags | kTypes) : flags;
}

} // namespace DirGetFlags

} // namespace VYKAPI
