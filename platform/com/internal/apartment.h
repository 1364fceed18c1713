// The calling thread's apartment, for the runtime's own checks.
#pragma once

// True when this thread has called CoInitialize(Ex) more often than
// CoUninitialize, or some thread of the process is in the multithreaded
// apartment (whose objects every thread may use).
bool ApartmentEntered();
