// Shows the first-run wizard in its own window.
import { showStandalone } from '../shared/standalone-view.js';

await showStandalone('wizard');
