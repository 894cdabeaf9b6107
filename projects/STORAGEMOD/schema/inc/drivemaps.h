// Free-standing drive bitmaps of one controller: bit n is bit (n mod 8) of
// byte (n div 8) and stands for drive number n. Copies are deep.
//
// Only the free-standing maps live here, with the part of the command
// layer's drive-map interface that the device classes use; the command
// layer's drive maps replace this file.
#ifndef VORN_SCHEMA_DRIVEMAPS_H
#define VORN_SCHEMA_DRIVEMAPS_H

#include "copyptr.h"

class BMICDevice;

class DriveMap
{
public:
    // No bytes.
    DriveMap();
    DriveMap(const DriveMap& other);
    DriveMap& operator=(const DriveMap& other);
    virtual ~DriveMap();

    // Drops the bytes held and allocates `length` zero bytes.
    void InitializeDriveMap();

    // Number of drives the map covers (length * 8).
    virtual unsigned long long size() const;
    // Set bits among the first length * 8.
    unsigned long long count() const;
    // False for any n beyond the map.
    bool isSet(unsigned long long n) const;
    // A drive beyond the map is ignored.
    void set(unsigned long long n);
    // Over the shorter of the two lengths; bytes beyond it are unchanged.
    DriveMap& operator|=(const DriveMap& other);
    DriveMap& operator&=(const DriveMap& other);
    // Same length and same bytes (two empty maps are equal).
    bool operator==(const DriveMap& other) const;
    bool operator!=(const DriveMap& other) const { return !(*this == other); }

    const unsigned char* bytes() const { return length ? data.bytes() : nullptr; }

    Common::copy_ptr<unsigned char> data;
    unsigned long long offset;
    unsigned long long length;
    unsigned char copyAsValue;
    unsigned char offsetWidth;
};

class PhysicalDriveMap : public DriveMap
{
public:
    // 16 bytes for at most 128 physical units, else (units + 7) / 8.
    explicit PhysicalDriveMap(const BMICDevice& controller);
};

class LogicalDriveMap : public DriveMap
{
public:
    // 4 bytes for at most 32 logical units, else (units + 7) / 8.
    explicit LogicalDriveMap(const BMICDevice& controller);
};

#endif
