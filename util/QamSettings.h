// Placeholder; filled in by its own work.
#pragma once
