import './fields.css';

/** The look of text inputs. */
export const fieldInputClass = 'nv-field-input';
/** The look of their labels. */
export const fieldLabelClass = 'nv-field-label';
