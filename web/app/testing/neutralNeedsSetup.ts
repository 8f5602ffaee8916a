// Vitest set-up: each test file starts with every need in its neutral form.

import { provideNeutralNeeds } from './neutralNeeds';

provideNeutralNeeds();
