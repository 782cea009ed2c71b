// Starts the popover page once its document has been parsed.
import { boot } from './popover.js';

boot();
