#pragma once

// Registers MicroPhoneInput, AudioRecorder and XunFeiTestManeger (idempotent).
void RegisterMediaComponents();
