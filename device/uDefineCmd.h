/*
 * uDefineCmd.h - the numbered module commands sent through Tamo_ModuleSend.
 *
 * Bits 31..24 name the group (0x30 link and region, 0x40 weighing parameters,
 * 0x50 read-outs, 0x60 protection and identity), bits 23..16 the number within
 * the group, bits 15..0 are zero. Plain C so that the device library can share it.
 */
#ifndef UDEFINECMD_H
#define UDEFINECMD_H

#define CMD_SET_BAUD_RATE 0x30000000u
#define CMD_SET_WIND_LEVEL 0x30020000u
#define CMD_SET_COUNTRY 0x30030000u

#define CMD_SET_FULL_SCALE 0x40000000u
#define CMD_SET_FULL_SCALE_TYPE 0x40010000u
#define CMD_SET_PRECISION 0x40020000u
#define CMD_WEIGHT_STUDY_0 0x40030000u
#define CMD_WEIGHT_STUDY_1 0x40040000u
#define CMD_WEIGHT_STUDY_2 0x40050000u
#define CMD_TEMP_STUDY_0 0x40060000u
#define CMD_TEMP_STUDY_1 0x40070000u
#define CMD_TEMP_STUDY_2 0x40080000u
#define CMD_CLEAR_GRAVITY 0x40090000u
#define CMD_SET_GRAVITY 0x400A0000u
#define CMD_CLEAR_TEMP_COMP 0x400B0000u
#define CMD_ENABLE_TEMP_COMP 0x400C0000u
#define CMD_DISABLE_TEMP_COMP 0x400D0000u
#define CMD_ENTER_TEMP_STUDY 0x400E0000u
#define CMD_EXIT_TEMP_STUDY 0x400F0000u
#define CMD_FALL_REPAIR 0x40100000u
#define CMD_CLEAR_ALL_PARAMS 0x40110000u

#define CMD_READ_COUNTRY 0x50000000u
#define CMD_READ_WIND_LEVEL 0x50010000u
#define CMD_READ_STATUS 0x50020000u
#define CMD_READ_CERT_VERSION 0x50030000u
#define CMD_READ_VERSION 0x50040000u
#define CMD_READ_SOFT_SWITCH 0x50050000u
#define CMD_READ_SEAL 0x50060000u
#define CMD_READ_WORK_MODE 0x50070000u
#define CMD_READ_GRAVITY 0x50080000u
#define CMD_READ_FALL_REPAIR 0x50090000u
#define CMD_READ_SEND_MODE 0x500A0000u
#define CMD_READ_AD_SN 0x500B0000u
#define CMD_READ_MODULE_SN 0x500C0000u
#define CMD_READ_CAL_POINTS 0x500D0000u

#define CMD_ENTER_UNPROTECT 0x60000000u
#define CMD_EXIT_UNPROTECT 0x60010000u
#define CMD_SET_WORK_MODE 0x60020000u
#define CMD_SET_AD_SN 0x60040000u
#define CMD_SET_MODULE_SN 0x60050000u

/* Fixed reply sizes of the read commands, in bytes. */
#define CMD_REPLY_SIZE_INTEGER 4
#define CMD_REPLY_SIZE_STATUS 24
#define CMD_REPLY_SIZE_VERSION 26
#define CMD_REPLY_SIZE_GRAVITY 8
#define CMD_REPLY_SIZE_SEND_MODE 6
#define CMD_REPLY_SIZE_SN 101
#define CMD_REPLY_SIZE_CAL_POINTS 12

/* Size of the serial-number data block of CMD_SET_AD_SN and CMD_SET_MODULE_SN. */
#define CMD_SN_BLOCK_SIZE 14
/* Size of the CMD_SET_GRAVITY data block. */
#define CMD_GRAVITY_BLOCK_SIZE 8

#ifdef __cplusplus
/* The table of these commands, cmdReplySize() among its lookups. */
#include "ModuleCommandTable.h"
#endif

#endif /* UDEFINECMD_H */
