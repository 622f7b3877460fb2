#pragma once

// Set by the host when its main window closes; no engine event is raised afterwards.
void SetApplicationShuttingDown(bool ShuttingDown);
bool ApplicationShuttingDown();
