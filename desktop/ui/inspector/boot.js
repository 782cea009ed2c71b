// Shows the activity inspector in its own window.
import { showStandalone } from '../shared/standalone-view.js';

await showStandalone('inspector');
