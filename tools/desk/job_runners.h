// The functions that run the job table's rows (job_table.cpp), by group:
// the encoder's own (encoder_jobs.cpp), wristbands (wristband_jobs.cpp),
// the records a wristband carries (record_jobs.cpp) and the checkout QR
// (qr_jobs.cpp). Internal to the desk layer.
#pragma once

#include <cstdint>
#include <string>

#include "norvik/desk/job.h"
#include "norvik/desk/json.h"

namespace norvik::desk {

// Whether the job's export gave data that may be used (the library's
// outcome says so, not its result code).
bool usable(const Json& out);
// The result object of the export called last, with the job's own
// sentence when it was done.
Json done(const Job& job, std::int32_t result, const std::string& message);

// The encoder
Json runInfo(const Job& job, const Args& args);
Json runClockGet(const Job& job, const Args& args);
Json runClockSet(const Job& job, const Args& args);
Json runSound(const Job& job, const Args& args);
Json runEepromRead(const Job& job, const Args& args);
Json runEepromWrite(const Job& job, const Args& args);
Json runFlashRead(const Job& job, const Args& args);
Json runFlashWrite(const Job& job, const Args& args);
Json runFlashErase(const Job& job, const Args& args);
Json runBoot(const Job& job, const Args& args);

// Wristbands
Json runRead(const Job& job, const Args& args);
Json runIssue(const Job& job, const Args& args);
Json runClear(const Job& job, const Args& args);
Json runPassword(const Job& job, const Args& args);
Json runFitnessRead(const Job& job, const Args& args);
Json runFitnessIssue(const Job& job, const Args& args);
Json runFitnessClear(const Job& job, const Args& args);
Json runValidityGet(const Job& job, const Args& args);
Json runValiditySet(const Job& job, const Args& args);
Json runEm4100Read(const Job& job, const Args& args);
Json runEm4100Write(const Job& job, const Args& args);

// The records a wristband carries
Json runLockerGet(const Job& job, const Args& args);
Json runLockerSet(const Job& job, const Args& args);
Json runLockerClear(const Job& job, const Args& args);
Json runVipGet(const Job& job, const Args& args);
Json runVipSet(const Job& job, const Args& args);
Json runHandGet(const Job& job, const Args& args);
Json runHandSet(const Job& job, const Args& args);
Json runHandTypeGet(const Job& job, const Args& args);
Json runHandTypeSet(const Job& job, const Args& args);

// The checkout QR
Json runQrMake(const Job& job, const Args& args);
Json runQrDecode(const Job& job, const Args& args);

}  // namespace norvik::desk
